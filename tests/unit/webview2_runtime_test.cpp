// The web-view runtime lookup against a registry and a disk in memory.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

#include "shell/webview2_runtime.h"

namespace kinst::shell {
namespace {

namespace fs = std::filesystem;
using os::RegistryRoot;

// Absolute on the system the test runs on.
#ifdef _WIN32
const std::string kRoot = "C:";
#else
// On non-Windows systems a leading slash alone makes the test paths absolute.
const std::string kRoot = "";
#endif

// Values keyed by registry root, key path and value name; set overwrites an existing value.
struct Registry {
  std::map<std::tuple<RegistryRoot, std::string, std::string>, std::string> values;
  void set(RegistryRoot root, std::string_view key, std::string_view name, std::string value) {
    values[{root, std::string(key), std::string(name)}] = std::move(value);
  }
};

// In-memory registry and file set that stand in for the machine. system() captures this, so the
// Machine must outlive the returned lookup system, as it does within each loop iteration.
struct Machine {
  Registry registry;
  std::set<fs::path> files;
  RuntimeLookupSystem system() const {
    return RuntimeLookupSystem{
        [this](RegistryRoot root, std::string_view key, std::string_view name) -> std::optional<std::string> {
          auto it = registry.values.find({root, std::string(key), std::string(name)});
          if (it == registry.values.end()) return std::nullopt;
          return it->second;
        },
        [this](const fs::path& path) { return files.contains(path); }};
  }
  // A runtime folder with its DLL in place.
  fs::path runtime(const std::string& folder) {
    // Only the DLL below the folder is recorded, so a lookup succeeds just when it probes that
    // DLL.
    fs::path path = kRoot + folder;
    files.insert(runtime_dll_in(path));
    return path;
  }
};

TEST(WebView2Runtime, DllSitsUnderEBWebViewX64) {
  EXPECT_EQ(runtime_dll_in(kRoot + "/rt"), fs::path(kRoot + "/rt") / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll");
}

TEST(WebView2Runtime, BackgroundColourVariableIsAlphaThenRgbInHex) {
  EXPECT_EQ(kBackgroundColourVariable, "WEBVIEW2_DEFAULT_BACKGROUND_COLOR");
  // The window's own background, and the ends of every byte.
  EXPECT_EQ(background_colour_value(255, 13, 16, 22), "FF0D1016");
  EXPECT_EQ(background_colour_value(0, 0, 0, 0), "00000000");
  EXPECT_EQ(background_colour_value(0x0A, 0xF0, 0x9B, 0x01), "0AF09B01");
}

TEST(WebView2Runtime, LookupOrderAndRefusals) {
  const auto machine = RegistryRoot::local_machine_32;
  const auto user = RegistryRoot::current_user;
  struct Case {
    const char* name;
    // Fills the fresh machine and environment for one case before the lookup runs.
    std::function<void(Machine&, EnvEntries&)> arrange;
    std::optional<WebView2Runtime> expected;
  };
  auto fixed = [](const std::string& folder, const std::string& version) {
    // The expected version of a fixed folder is the folder's last name, so /fixed/rt-120 gives
    // rt-120.
    return WebView2Runtime{runtime_dll_in(kRoot + folder), RuntimeSource::fixed_folder, version};
  };
  auto installed = [](const std::string& folder, const std::string& version) {
    return WebView2Runtime{runtime_dll_in(kRoot + folder), RuntimeSource::installed, version};
  };
  const Case cases[] = {
      {"nothing_installed", [](Machine&, EnvEntries&) {}, std::nullopt},
      {"variable_names_a_fixed_folder",
       [](Machine& m, EnvEntries& env) {
         // The variable's folder wins over a valid registry entry when its DLL exists.
         env.push_back({"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", m.runtime("/fixed/rt-120").string()});
         m.registry.set(RegistryRoot::local_machine_32, kRuntimeClientStateKey, "EBWebView",
                        m.runtime("/edge/130.0.1.2").string());
       },
       fixed("/fixed/rt-120", "rt-120")},
      {"variable_with_trailing_separator",
       [](Machine& m, EnvEntries& env) { env.push_back({"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", m.runtime("/fixed/rt").string() + "/"}); },
       WebView2Runtime{runtime_dll_in(kRoot + "/fixed/rt/"), RuntimeSource::fixed_folder, "rt"}},
      {"variable_without_dll_falls_through",
       [machine](Machine& m, EnvEntries& env) {
         env.push_back({"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", kRoot + "/empty"});
         m.registry.set(machine, kRuntimeClientStateKey, "EBWebView", m.runtime("/edge/130.0.1.2").string());
       },
       installed("/edge/130.0.1.2", "130.0.1.2")},
      {"relative_variable_is_never_used",
       [machine](Machine& m, EnvEntries& env) {
         // The relative DLL is present, so a relative folder fails because it is relative, not for
         // lack of a DLL.
         m.files.insert(runtime_dll_in("rel"));
         env.push_back({"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "rel"});
         // A Clients entry needs both pv and location; the runtime is then looked for in
         // location/pv.
         m.registry.set(machine, kRuntimeClientsKey, "pv", "130.0.1.2");
         m.registry.set(machine, kRuntimeClientsKey, "location", kRoot + "/edge");
         m.runtime("/edge/130.0.1.2");
       },
       installed("/edge/130.0.1.2", "130.0.1.2")},
      {"empty_variable_is_ignored",
       [](Machine&, EnvEntries& env) { env.push_back({"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", ""}); }, std::nullopt},
      {"user_before_machine",
       [machine, user](Machine& m, EnvEntries&) {
         m.registry.set(machine, kRuntimeClientStateKey, "EBWebView", m.runtime("/machine/130.0.1.2").string());
         m.registry.set(user, kRuntimeClientStateKey, "EBWebView", m.runtime("/user/131.0.0.1").string());
       },
       installed("/user/131.0.0.1", "131.0.0.1")},
      {"client_state_before_clients",
       [machine](Machine& m, EnvEntries&) {
         m.registry.set(machine, kRuntimeClientsKey, "pv", "129.0.0.9");
         m.registry.set(machine, kRuntimeClientsKey, "location", kRoot + "/edge");
         m.runtime("/edge/129.0.0.9");
         m.registry.set(machine, kRuntimeClientStateKey, "EBWebView", m.runtime("/edge/130.0.1.2").string());
       },
       installed("/edge/130.0.1.2", "130.0.1.2")},
      {"user_entry_without_dll_gives_way_to_machine",
       [machine, user](Machine& m, EnvEntries&) {
         // The user's ClientState entry names a folder with no DLL, so the lookup falls through to
         // the machine's Clients entry.
         m.registry.set(user, kRuntimeClientStateKey, "EBWebView", kRoot + "/gone/131.0.0.1");
         m.registry.set(machine, kRuntimeClientsKey, "pv", "130.0.1.2");
         m.registry.set(machine, kRuntimeClientsKey, "location", kRoot + "/machine");
         m.runtime("/machine/130.0.1.2");
       },
       installed("/machine/130.0.1.2", "130.0.1.2")},
      {"client_state_folder_named_zero_version",
       [user](Machine& m, EnvEntries&) {
         // A ClientState folder whose name is the zero version is refused even though its DLL
         // exists.
         m.registry.set(user, kRuntimeClientStateKey, "EBWebView", m.runtime("/user/0.0.0.0").string());
       },
       std::nullopt},
      {"pv_zero_means_not_installed",
       [user](Machine& m, EnvEntries&) {
         m.registry.set(user, kRuntimeClientsKey, "pv", "0.0.0.0");
         m.registry.set(user, kRuntimeClientsKey, "location", kRoot + "/user");
         m.runtime("/user/0.0.0.0");
       },
       std::nullopt},
      {"pv_empty_means_not_installed",
       [user](Machine& m, EnvEntries&) {
         m.registry.set(user, kRuntimeClientsKey, "pv", "");
         m.registry.set(user, kRuntimeClientsKey, "location", kRoot + "/user");
         // The location/"" path leads to this DLL, so the empty pv alone causes the refusal.
         m.runtime("/user");
       },
       std::nullopt},
      {"pv_without_location",
       [user](Machine& m, EnvEntries&) {
         m.registry.set(user, kRuntimeClientsKey, "pv", "131.0.0.1");
         // A DLL sits where an empty location joined to pv would point, yet pv without location is
         // still refused.
         m.runtime("/131.0.0.1");
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    Machine m;
    EnvEntries env;
    c.arrange(m, env);
    // Each case starts from an empty machine and environment, so no case sees another's setup.
    EXPECT_EQ(find_webview2_runtime(Env(env), m.system()), c.expected) << c.name;
  }
}

TEST(WebView2Runtime, ProfileFolderUnderLocalAppData) {
  // LOCALAPPDATA takes precedence over USERPROFILE; the profile folder is a fixed name below it.
  EXPECT_EQ(webview2_user_data_folder(Env({{"LOCALAPPDATA", kRoot + "/local"}, {"USERPROFILE", kRoot + "/u"}})),
            fs::path(kRoot + "/local") / "com.kestrune.installer" / "EBWebView");
  // Without LOCALAPPDATA the folder is built from USERPROFILE plus AppData\Local.
  EXPECT_EQ(webview2_user_data_folder(Env(EnvEntries{{"USERPROFILE", kRoot + "/u"}})),
            fs::path(kRoot + "/u") / "AppData" / "Local" / "com.kestrune.installer" / "EBWebView");
  // The runtime would read a relative folder against its own: refused.
  EXPECT_FALSE(webview2_user_data_folder(Env(EnvEntries{{"LOCALAPPDATA", "local"}})));
  // With neither variable set there is no folder at all.
  EXPECT_FALSE(webview2_user_data_folder(Env()));
}

}  // namespace
}  // namespace kinst::shell
