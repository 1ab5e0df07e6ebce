// What each posix_spawn call of the POSIX platform files sets up: file
// actions and attributes destroyed with their owner, and the environment as
// the "NAME=value" list the call takes.  POSIX only.
#pragma once

#ifndef _WIN32

#include <spawn.h>

#include <string>
#include <utility>
#include <vector>

namespace kinst::os {

struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Owns "NAME=value" texts and the null-ended pointer list over them.
class SpawnEnvironment {
 public:
  explicit SpawnEnvironment(const std::vector<std::pair<std::string, std::string>>& entries) {
    texts_.reserve(entries.size());
    for (const auto& [name, value] : entries) texts_.push_back(name + "=" + value);
    for (std::string& text : texts_) pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
  }
  char** data() { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

}  // namespace kinst::os

#endif  // _WIN32
