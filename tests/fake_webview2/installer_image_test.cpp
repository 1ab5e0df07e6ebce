// The installer executable as a user's Windows sees it: the DLLs it imports
// when it loads, its icon, manifest and version information, a release image
// without debug information, and no DLL ever taken from the folder it was
// started from.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fake_webview2/fake_client.h"
#include "platform/app_icon.h"
#include "platform/processes.h"
#include "platform/system.h"
#include "platform/utf8_path.h"
#include "platform/wide_text.h"
#include "product_version.h"
#include "support/files.h"
#include "support/temp_home.h"

namespace kinst::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kInstaller = path_from_utf8(KINST_INSTALLER_PATH);
// The system DLLs the build delay-loads (cmake/DelayLoad.cmake).
const std::vector<std::string> kDelayLoadedDlls = {KINST_DELAY_LOADED_DLL_NAMES};

// The system's KnownDLLs (always taken from the system folder) and ntdll.
const std::set<std::string> kKnownDlls = {
    "advapi32.dll", "clbcatq.dll",  "combase.dll", "comdlg32.dll", "coml2.dll",    "difxapi.dll", "gdi32.dll",
    "gdiplus.dll",  "imagehlp.dll", "imm32.dll",   "kernel32.dll", "msctf.dll",    "msvcrt.dll",  "normaliz.dll",
    "nsi.dll",      "ntdll.dll",    "ole32.dll",   "oleaut32.dll", "psapi.dll",    "rpcrt4.dll",  "sechost.dll",
    "setupapi.dll", "shcore.dll",   "shell32.dll", "shlwapi.dll",  "user32.dll",   "wldap32.dll", "ws2_32.dll"};

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

// The executable's file read as the loader reads it: headers, sections, the
// import table.
class PeImage {
 public:
  explicit PeImage(const fs::path& file) : bytes_(read(file)) {
    if (bytes_.size() < sizeof(IMAGE_DOS_HEADER)) return;
    const auto* dos = at<IMAGE_DOS_HEADER>(0);
    if (!dos || dos->e_magic != IMAGE_DOS_SIGNATURE) return;
    nt_ = at<IMAGE_NT_HEADERS64>(static_cast<std::size_t>(dos->e_lfanew));
    if (!nt_ || nt_->Signature != IMAGE_NT_SIGNATURE) nt_ = nullptr;
  }
  bool valid() const { return nt_ != nullptr; }

  struct Section {
    std::string name;
    DWORD rva, size, file_offset;
  };
  std::vector<Section> sections() const {
    std::vector<Section> out;
    const std::size_t first = reinterpret_cast<const std::uint8_t*>(IMAGE_FIRST_SECTION(nt_)) - bytes_.data();
    for (WORD i = 0; i < nt_->FileHeader.NumberOfSections; ++i) {
      const auto* s = at<IMAGE_SECTION_HEADER>(first + i * sizeof(IMAGE_SECTION_HEADER));
      if (!s) break;
      std::string name(reinterpret_cast<const char*>(s->Name), strnlen(reinterpret_cast<const char*>(s->Name), 8));
      // Longer names stand in the string table after the symbols: "/offset".
      if (name.starts_with('/')) {
        const std::size_t table =
            nt_->FileHeader.PointerToSymbolTable + std::size_t{nt_->FileHeader.NumberOfSymbols} * 18;
        name = c_string(table + std::stoul(name.substr(1)));
      }
      out.push_back({name, s->VirtualAddress, s->SizeOfRawData, s->PointerToRawData});
    }
    return out;
  }

  // The DLLs imported when the program loads.
  std::vector<std::string> imports() const {
    std::vector<std::string> out;
    for (std::size_t at_offset = offset_of(directory(IMAGE_DIRECTORY_ENTRY_IMPORT)); at_offset;
         at_offset += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
      const auto* d = at<IMAGE_IMPORT_DESCRIPTOR>(at_offset);
      if (!d || d->Name == 0) break;
      out.push_back(lower(c_string(offset_of(d->Name))));
    }
    return out;
  }

 private:
  static std::vector<std::uint8_t> read(const fs::path& file) {
    std::string text = testing::read_file(file);
    return {text.begin(), text.end()};
  }
  template <class T>
  const T* at(std::size_t offset) const {
    if (offset + sizeof(T) > bytes_.size()) return nullptr;
    return reinterpret_cast<const T*>(bytes_.data() + offset);
  }
  std::string c_string(std::size_t offset) const {
    if (offset == 0 || offset >= bytes_.size()) return {};
    const char* begin = reinterpret_cast<const char*>(bytes_.data() + offset);
    return std::string(begin, strnlen(begin, bytes_.size() - offset));
  }
  DWORD directory(int which) const { return nt_->OptionalHeader.DataDirectory[which].VirtualAddress; }
  // The file offset of an RVA; 0 when no section holds it.
  std::size_t offset_of(DWORD rva) const {
    if (rva == 0) return 0;
    for (const auto& s : sections()) {
      if (rva >= s.rva && rva < s.rva + s.size) return s.file_offset + (rva - s.rva);
    }
    return 0;
  }

  std::vector<std::uint8_t> bytes_;
  const IMAGE_NT_HEADERS64* nt_ = nullptr;
};

// The installer's resources, without running it.
class Resources {
 public:
  explicit Resources(const fs::path& file)
      : module_(::LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~Resources() {
    if (module_) ::FreeLibrary(module_);
  }
  bool loaded() const { return module_ != nullptr; }
  std::string get(LPCWSTR type, WORD id) const {
    HRSRC found = ::FindResourceW(module_, MAKEINTRESOURCEW(id), type);
    if (!found) return {};
    HGLOBAL data = ::LoadResource(module_, found);
    const char* bytes = data ? static_cast<const char*>(::LockResource(data)) : nullptr;
    return bytes ? std::string(bytes, ::SizeofResource(module_, found)) : std::string();
  }

 private:
  HMODULE module_;
};

std::string version_string(const std::vector<char>& info, const wchar_t* name) {
  void* value = nullptr;
  UINT size = 0;
  std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
  if (!::VerQueryValueW(info.data(), path.c_str(), &value, &size) || !value) return {};
  return narrow(static_cast<const wchar_t*>(value));
}

TEST(InstallerImage, ImportsOnlyKnownDllsWhenItLoads) {
  PeImage image(kInstaller);
  ASSERT_TRUE(image.valid());
  const auto imports = image.imports();
  ASSERT_FALSE(imports.empty());
  for (const auto& dll : imports) EXPECT_TRUE(kKnownDlls.contains(dll)) << dll << " is imported when the program loads";
}

TEST(InstallerImage, ShipsWithoutDebugInformationWhichLiesBesideIt) {
  PeImage image(kInstaller);
  ASSERT_TRUE(image.valid());
  bool linked = false;
  for (const auto& section : image.sections()) {
    EXPECT_FALSE(section.name.starts_with(".debug")) << section.name;
    linked = linked || section.name == ".gnu_debuglink";
  }
  EXPECT_TRUE(linked) << "the executable does not name its debug file";
  fs::path debug = kInstaller;
  debug += ".debug";
  ASSERT_TRUE(fs::exists(debug));
  EXPECT_TRUE(PeImage(debug).valid());
}

TEST(InstallerImage, CarriesItsManifest) {
  Resources resources(kInstaller);
  ASSERT_TRUE(resources.loaded());
  const std::string manifest = resources.get(MAKEINTRESOURCEW(24), 1);
  ASSERT_FALSE(manifest.empty());
  for (const char* part : {R"(level="asInvoker")", R"(uiAccess="false")",
                           // Windows 10 and 11
                           R"(<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>)",
                           ">PerMonitorV2, PerMonitor</dpiAwareness>", ">true/pm</dpiAware>",
                           R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")",
                           ">true</longPathAware>"}) {
    EXPECT_NE(manifest.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(manifest.find("requireAdministrator"), std::string::npos);
  EXPECT_EQ(manifest.find("highestAvailable"), std::string::npos);
}

TEST(InstallerImage, CarriesItsVersionInformation) {
  const std::wstring file = kInstaller.wstring();
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(file.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(::GetFileVersionInfoW(file.c_str(), 0, size, info.data()));
  EXPECT_EQ(version_string(info, L"ProductName"), "Kestrune Installer");
  EXPECT_EQ(version_string(info, L"FileDescription"), "Kestrune Installer");
  EXPECT_EQ(version_string(info, L"CompanyName"), "TOVREL");
  EXPECT_EQ(version_string(info, L"OriginalFilename"), "kestrune-installer.exe");
  // The version the page shows (get_installer_info answers the same).
  EXPECT_EQ(version_string(info, L"ProductVersion"), KINST_PRODUCT_VERSION);
  EXPECT_EQ(version_string(info, L"FileVersion"), KINST_PRODUCT_VERSION);
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixed_size = 0;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size));
  const std::string numbers = std::to_string(HIWORD(fixed->dwProductVersionMS)) + "." +
                              std::to_string(LOWORD(fixed->dwProductVersionMS)) + "." +
                              std::to_string(HIWORD(fixed->dwProductVersionLS));
  EXPECT_EQ(numbers, KINST_PRODUCT_VERSION);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

// One pixel of a 32-bit icon image: top-down coordinates over bottom-up rows.
struct Pixel {
  int r, g, b, a;
  bool operator==(const Pixel&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Pixel& p) {
  return out << "rgba(" << p.r << "," << p.g << "," << p.b << "," << p.a << ")";
}

TEST(InstallerImage, CarriesTheAiMarkAsItsIconInEverySize) {
  Resources resources(kInstaller);
  ASSERT_TRUE(resources.loaded());
  const std::string group = resources.get(MAKEINTRESOURCEW(14), KINST_APP_ICON_RESOURCE);  // RT_GROUP_ICON
  ASSERT_GE(group.size(), 6u);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(group.data());
  const int count = bytes[4] | (bytes[5] << 8);
  ASSERT_EQ(group.size(), 6u + 14u * count);
  std::vector<int> sizes;
  WORD image_48 = 0;
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* entry = bytes + 6 + 14 * i;
    const int side = entry[0] == 0 ? 256 : entry[0];
    sizes.push_back(side);
    EXPECT_EQ(entry[6] | (entry[7] << 8), 32) << "bits per pixel of the " << side << "-pixel image";
    if (side == 48) image_48 = static_cast<WORD>(entry[12] | (entry[13] << 8));
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 256}));

  // The 48-pixel image: rounded corners, the mark's border and ground, cyan
  // letters.
  const std::string image = resources.get(MAKEINTRESOURCEW(3), image_48);  // RT_ICON
  ASSERT_GE(image.size(), 40u + 48u * 48u * 4u);
  const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(image.data());
  ASSERT_EQ(header->biWidth, 48);
  ASSERT_EQ(header->biBitCount, 32);
  auto pixel = [&](int x, int y) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(image.data()) + 40 + ((47 - y) * 48 + x) * 4;
    return Pixel{p[2], p[1], p[0], p[3]};
  };
  EXPECT_EQ(pixel(0, 0).a, 0) << "the corner is not rounded";
  EXPECT_EQ(pixel(24, 0), (Pixel{0x31, 0x51, 0x5b, 255}));
  EXPECT_EQ(pixel(0, 24), (Pixel{0x31, 0x51, 0x5b, 255}));
  EXPECT_EQ(pixel(24, 5), (Pixel{0x11, 0x1a, 0x22, 255}));
  EXPECT_EQ(pixel(34, 24), (Pixel{0x56, 0xd2, 0xe8, 255})) << "the I";
}

// Started from a folder holding a DLL for every system DLL it would take by
// name (as a Downloads folder might), the installer runs its window and
// serves its page, which needs random bytes from bcrypt, and loads none of
// them.
TEST(WindowsInstaller, NeverLoadsADllPlantedBesideIt) {
  testing::TempHome home;
  const fs::path downloads = home.root() / "Downloads";
  fs::create_directories(downloads);
  const fs::path installer = downloads / "kestrune-installer.exe";
  fs::copy_file(kInstaller, installer);

  PeImage image(kInstaller);
  ASSERT_TRUE(image.valid());
  std::set<std::string> planted;
  for (const auto& dll : image.imports()) {
    if (!kKnownDlls.contains(dll)) planted.insert(dll);
  }
  // Those loaded on first use (the linker lists them in no table a tool
  // reads), and the security package's DLL, which libcurl loads by name
  // when TLS starts.
  for (const auto& dll : kDelayLoadedDlls) planted.insert(dll);
  planted.insert("secur32.dll");
  ASSERT_TRUE(planted.contains("bcrypt.dll"));
  // Wine prefers its own builtin DLLs wherever a file lies; told to prefer
  // files, it searches as Windows does for a DLL that is not a KnownDLL:
  // the executable's folder first.
  std::string prefer_files;
  for (const auto& dll : planted) {
    fs::copy_file(path_from_utf8(KINST_PLANTED_DLL_PATH), downloads / dll);
    prefer_files += (prefer_files.empty() ? "" : ",") + dll.substr(0, dll.size() - 4);
  }
  std::string overrides = "mscoree,mshtml=;" + prefer_files + "=n,b";

  const fs::path journal = home.root() / "fake-journal.json";
  auto child = os::start_process(installer_closing_at_once(home, installer, journal, {{"WINEDLLOVERRIDES", overrides}}));
  ASSERT_TRUE(child) << os::error_text(child.error());
  auto code = child->wait_until(std::chrono::steady_clock::now() + 60s);
  ASSERT_TRUE(code && *code) << "the installer did not end";
  EXPECT_EQ(**code, 0);

  const Json records = Json::parse(testing::read_file(journal));
  auto page = records_in(records, "event", "WebResourceRequested").at(0);
  EXPECT_EQ(page["response"]["status"], 200);
  for (const auto& entry : fs::directory_iterator(downloads)) {
    EXPECT_NE(entry.path().extension(), ".loaded") << path_to_utf8(entry.path().filename()) << " was loaded";
  }
}

}  // namespace
}  // namespace kinst::shell
