// The environment variables as the installer sees them.
//
// `Env` is a snapshot taken once (at start-up, or built by a test) plus an
// overlay of variables the program sets for the children it starts.  Code
// that reads a variable takes an `Env` instead of calling getenv, so tests run
// against a temporary home; nothing ever calls setenv while threads run, the
// overlay is applied only to the environment block handed to a child.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kinst {

using EnvEntries = std::vector<std::pair<std::string, std::string>>;

class Env {
 public:
  // An empty environment (no variable set).
  Env();
  // Exactly these variables; a later entry with the same name wins.
  explicit Env(const EnvEntries& entries);
  Env(const Env& other);
  Env& operator=(const Env& other);
  ~Env();

  // The variables of this process at the moment of the call.
  static Env capture();

  // The value of a variable, overlay first.  A variable that is set counts as
  // present even when its value is empty.  Names are matched exactly first,
  // then without regard to ASCII letter case, as Windows does.
  std::optional<std::string> get(std::string_view name) const;
  bool contains(std::string_view name) const { return get(name).has_value(); }

  // Overlay changes: visible to later `get` calls and to children started
  // afterwards.  Safe from any thread.
  void set(std::string_view name, std::string_view value);
  void unset(std::string_view name);

  // Snapshot and overlay merged, in name order: the block a child receives.
  EnvEntries entries() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The process-wide environment, captured on first use (main takes it before
// any thread starts).
Env& process_env();

// ASCII case-insensitive equality of variable names.
bool env_name_equal(std::string_view a, std::string_view b);

}  // namespace kinst
