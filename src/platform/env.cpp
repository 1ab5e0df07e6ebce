// The environment snapshot and its overlay: the one place that reads this
// process's variables and merges the changes a child is to receive.
#include "platform/env.h"

#include <algorithm>

#include "platform/system.h"
#include "support/case_fold.h"

namespace kinst {

// Only ASCII letters are folded, other bytes must match exactly; "Path" and "PATH" are equal,
// names of different length never are.
bool env_name_equal(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// Both maps are keyed by exact spelling and guarded by the one mutex; it is mutable so that const
// readers such as get can lock it.
struct Env::State {
  mutable std::mutex mutex;
  std::map<std::string, std::string> base;
  // An empty optional marks a variable removed by the overlay.
  std::map<std::string, std::optional<std::string>> overlay;
};

Env::Env() : state_(std::make_unique<State>()) {}

Env::Env(const EnvEntries& entries) : Env() {
  for (const auto& [name, value] : entries) state_->base[name] = value;
}

Env::Env(const Env& other) : Env() {
  std::lock_guard lock(other.state_->mutex);
  state_->base = other.state_->base;
  state_->overlay = other.state_->overlay;
}

// The source is copied under its own lock and the lock is released before this object's lock is
// taken, so two assignments in opposite directions never hold both locks and cannot wait on each
// other.
Env& Env::operator=(const Env& other) {
  if (this == &other) return *this;
  std::map<std::string, std::string> base;
  std::map<std::string, std::optional<std::string>> overlay;
  {
    std::lock_guard lock(other.state_->mutex);
    base = other.state_->base;
    overlay = other.state_->overlay;
  }
  std::lock_guard lock(state_->mutex);
  state_->base = std::move(base);
  state_->overlay = std::move(overlay);
  return *this;
}

Env::~Env() = default;

Env Env::capture() { return Env(os::current_environment()); }

// With base holding "Path"=x and an empty overlay, get("PATH") finds no exact entry and no overlay
// match, then finds base "Path", which the overlay does not hide, and returns x.
std::optional<std::string> Env::get(std::string_view name) const {
  std::lock_guard lock(state_->mutex);
  const auto& overlay = state_->overlay;
  const auto& base = state_->base;
  const std::string key(name);
  // An exact overlay entry that is empty returns nothing, hiding the base value.
  if (auto it = overlay.find(key); it != overlay.end()) return it->second;
  if (auto it = base.find(key); it != base.end()) return it->second;
  for (const auto& [n, v] : overlay) {
    if (v && env_name_equal(n, name)) return v;
  }
  for (const auto& [n, v] : base) {
    if (env_name_equal(n, name) && !overlay.contains(n)) return v;
  }
  return std::nullopt;
}

// With base "Path", set("PATH", "y") drops overlay entries of any case, marks overlay["Path"]
// removed and stores overlay["PATH"]="y", so entries() holds only PATH=y.
void Env::set(std::string_view name, std::string_view value) {
  std::lock_guard lock(state_->mutex);
  // One spelling per variable: a set in other letters replaces the old one.
  for (auto it = state_->overlay.begin(); it != state_->overlay.end();) {
    it = env_name_equal(it->first, name) ? state_->overlay.erase(it) : std::next(it);
  }
  for (const auto& [base_name, _] : state_->base) {
    if (base_name != name && env_name_equal(base_name, name)) state_->overlay[base_name] = std::nullopt;
  }
  state_->overlay[std::string(name)] = std::string(value);
}

// Overlay-only spellings are simply erased; each base spelling is marked removed so get and
// entries no longer see it.
void Env::unset(std::string_view name) {
  std::lock_guard lock(state_->mutex);
  for (auto it = state_->overlay.begin(); it != state_->overlay.end();) {
    it = env_name_equal(it->first, name) ? state_->overlay.erase(it) : std::next(it);
  }
  for (const auto& [base_name, _] : state_->base) {
    if (env_name_equal(base_name, name)) state_->overlay[base_name] = std::nullopt;
  }
}

EnvEntries Env::entries() const {
  std::lock_guard lock(state_->mutex);
  std::map<std::string, std::string> merged = state_->base;
  for (const auto& [name, value] : state_->overlay) {
    if (value) {
      merged[name] = *value;
    } else {
      merged.erase(name);
    }
  }
  return {merged.begin(), merged.end()};
}

Env& process_env() {
  static Env env = Env::capture();
  return env;
}

}  // namespace kinst
