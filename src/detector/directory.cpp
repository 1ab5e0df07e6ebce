/*
 * Probes one of two directory targets by reading metadata only. A readable target is reported
 * present and accessible, with an estimate from its read-only flag. A failed read is sorted by
 * error class into not found, permission denied or a generic check failure. A missing target takes
 * its estimate from the nearest ancestor whose metadata can be read. Only present and not-found
 * results carry a path, passed through sanitize_path with the home text.
 */
#include "detector/directory.h"

#include "detector/sanitize.h"
#include "platform/files.h"
#include "platform/system.h"

namespace kinst::detector {
namespace {

using os::ErrorClass;

// A set read-only flag gives LikelyNotWritable; a clear flag gives Unknown rather than a writable
// claim.
WritabilityEstimate estimate_from(const os::PathMetadata& meta) {
  return meta.read_only ? WritabilityEstimate::LikelyNotWritable : WritabilityEstimate::Unknown;
}

// The estimate of the nearest ancestor whose metadata can be read.
WritabilityEstimate nearest_ancestor_estimate(const std::filesystem::path& target) {
  std::filesystem::path current = target;
  // The walk ends at a root, where parent_path returns the path itself, or when a relative path
  // runs out of parents. For "/home/u/gone/x" it tries "/home/u/gone", then "/home/u", and stops
  // at the first that reads.
  while (current.has_relative_path()) {
    std::filesystem::path parent = current.parent_path();
    if (parent == current) break;
    current = std::move(parent);
    if (current.empty()) break;
    if (auto meta = os::read_path_metadata(current)) return estimate_from(*meta);
  }
  return WritabilityEstimate::Unknown;
}

}  // namespace

DirectoryProbeResult probe_directory(DirectoryTargetId id, const DirectoryTargets& targets) {
  const std::optional<std::filesystem::path>& target =
      id == DirectoryTargetId::UserConfigRoot ? targets.user_config_root : targets.executable_parent;
  if (!target) {
    return DirectoryProbeResult{id, false, false, WritabilityEstimate::Unknown,
                                failed(ReasonCode::DirectoryTargetMissing), std::nullopt};
  }
  auto meta = os::read_path_metadata(*target);
  if (meta) {
    return DirectoryProbeResult{id, true, true, estimate_from(*meta), available(kDirectoryAvailableMessage),
                                sanitize_path(*target, targets.home_text)};
  }
  // Permission denied still marks the target present, because something stands at the path but
  // cannot be inspected.
  switch (os::classify_system_error(meta.error())) {
    case ErrorClass::NotFound:
      return DirectoryProbeResult{id, false, false, nearest_ancestor_estimate(*target),
                                  failed(ReasonCode::DirectoryNotFound), sanitize_path(*target, targets.home_text)};
    case ErrorClass::PermissionDenied:
      return DirectoryProbeResult{id, true, false, WritabilityEstimate::LikelyNotWritable,
                                  failed(ReasonCode::DirectoryPermissionDenied), std::nullopt};
    default:
      return DirectoryProbeResult{id, false, false, WritabilityEstimate::Unknown,
                                  failed(ReasonCode::DirectoryCheckFailed), std::nullopt};
  }
}

}  // namespace kinst::detector
