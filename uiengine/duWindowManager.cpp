#include "uiengine/duWindowManager.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <tinyxml.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>

#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "platform/gfx/TextAhead.h"
#include "platform/msg/WindowMessage.h"
#include "uiengine/duAttribute.h"
#include "uiengine/duExports.h"
#include "uiengine/duFont.h"
#include "uiengine/duImage.h"
#include "uiengine/duItemBase.h"
#include "uiengine/duPlugin.h"
#include "uiengine/duPropertyGroup.h"
#include "uiengine/duResManager.h"
#include "uiengine/duWindow.h"
#include "uiengine/duWindowHost.h"

namespace {

duWindowManager* g_manager = nullptr;

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

std::string NativePath(const std::u16string& path) { return platform::native_path(platform::utf16_to_utf8(path)); }

// A plug-in library named by the skin must lie inside the skin folder: no
// absolute path and no step out of the folder.
bool IsPathInsideFolder(std::u16string_view relative) {
  if (relative.empty() || IsSeparator(relative[0])) return false;
  if (relative.size() > 1 && relative[1] == u':') return false;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = start;
    while (end < relative.size() && !IsSeparator(relative[end])) ++end;
    if (relative.substr(start, end - start) == u"..") return false;
    start = end + 1;
  }
  return true;
}

TiXmlElement* Child(TiXmlNode* node, const char* name) {
  return node != nullptr ? node->FirstChildElement(name) : nullptr;
}

}  // namespace

duWindowManager* duWindowManager::Instance() { return g_manager; }

duWindowManager* duWindowManager::GetOrCreate() {
  if (g_manager == nullptr) g_manager = new (std::nothrow) duWindowManager();
  return g_manager;
}

namespace {

// The folder of a skin path (the part up to its last separator), made
// absolute; false for a path without a folder or too long.
bool SkinFolderOf(const char16_t* path, std::u16string* folder) {
  std::u16string p(path);
  if (std::none_of(p.begin(), p.end(), IsSeparator)) return false;
  std::u16string full;
  if (IsSeparator(p[0]) || (p.size() > 1 && p[1] == u':')) {
    full = p;
  } else {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) return false;
    full = platform::utf8_to_utf16(cwd) + u"/" + p;
  }
  if (full.size() >= static_cast<size_t>(kMaxSkinPath)) return false;
  size_t cut = full.find_last_of(u"/\\");
  *folder = full.substr(0, cut + 1);
  return true;
}

std::unique_ptr<unsigned char[]> ReadFileIn(const std::u16string& folder, const char16_t* fileName, int* size) {
  if (fileName == nullptr || size == nullptr) return nullptr;
  *size = 0;
  std::u16string path = folder + fileName;
  if (path.size() >= static_cast<size_t>(kMaxSkinPath)) return nullptr;
  std::ifstream in(NativePath(path), std::ios::binary);
  if (!in) return nullptr;
  in.seekg(0, std::ios::end);
  std::streamoff length = in.tellg();
  if (length <= 0 || length > 0x7FFFFFFF) return nullptr;
  in.seekg(0, std::ios::beg);
  auto buffer = std::make_unique<unsigned char[]>(static_cast<size_t>(length));
  in.read(reinterpret_cast<char*>(buffer.get()), length);
  *size = static_cast<int>(in.gcount());
  if (*size == 0) return nullptr;
  return buffer;
}

// A file read whole into memory mapped for it with its pages in place: the
// quarter megabyte of the configuration was read into a zeroed buffer and
// copied again, each fresh page a fault of its own, which cost as much as
// the read on a virtual machine where a fault is dear.
class FileInMemory {
 public:
  explicit FileInMemory(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= 0x7FFFFFFF) {
      const auto length = static_cast<size_t>(st.st_size);
      void* memory = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
      if (memory != MAP_FAILED) {
        data_ = static_cast<unsigned char*>(memory);
        capacity_ = length;
        while (size_ < length) {
          const ssize_t n = read(fd, data_ + size_, length - size_);
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) break;  // shorter than it was: what was read
          size_ += static_cast<size_t>(n);
        }
      }
    }
    close(fd);
  }
  ~FileInMemory() {
    if (data_) munmap(data_, capacity_);
  }
  FileInMemory(const FileInMemory&) = delete;
  FileInMemory& operator=(const FileInMemory&) = delete;
  const unsigned char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  unsigned char* data_ = nullptr;
  size_t capacity_ = 0;
  size_t size_ = 0;
};

struct ParsedConfig {
  std::shared_ptr<TiXmlDocument> doc;  // null when it could not be read
  std::u16string reason;               // why not
};

std::vector<LOGFONTW> ThemeFonts(TiXmlDocument* doc);

// The fonts of the theme named in `text`, read from their own section
// alone: handed to the text layer before the rest is parsed.
std::vector<LOGFONTW> FontSectionFonts(std::u16string_view text) {
  const size_t from = text.find(u"<dsfont>");
  const size_t to = from == std::u16string_view::npos ? from : text.find(u"</dsfont>", from);
  if (to == std::u16string_view::npos) return {};
  const std::u16string section =
      u"<skinui><theme>" + std::u16string(text.substr(from, to - from)) + u"</dsfont></theme></skinui>";
  TiXmlDocument doc;
  doc.SetTabSize(0);
  doc.Parse(platform::utf16_to_utf8(section).c_str(), nullptr, TIXML_ENCODING_UTF8);
  return doc.Error() ? std::vector<LOGFONTW>{} : ThemeFonts(&doc);
}

// The characters of the texts the named windows show, each once, in the
// order they come: a sample for the fonts loaded ahead. At most 48: each
// font loaded ahead lays out and draws them all, and a longer sample (the
// main window's as well) left fewer fonts loaded by the time the login
// window took them, for no gain.
std::u16string WindowTexts(std::u16string_view text, const std::vector<std::u16string>& windows) {
  constexpr size_t kMostCharacters = 48;
  std::u16string out;
  for (const std::u16string& name : windows) {
    const size_t from = text.find(u"<duwindow name=\"" + name + u"\"");
    const size_t to = from == std::u16string_view::npos ? from : text.find(u"</duwindow>", from);
    if (to == std::u16string_view::npos) continue;
    const std::u16string_view window = text.substr(from, to - from);
    for (size_t at = window.find(u" text=\""); at != std::u16string_view::npos && out.size() < kMostCharacters;
         at = window.find(u" text=\"", at + 1)) {
      for (size_t i = at + 7; i < window.size() && window[i] != u'"' && out.size() < kMostCharacters; ++i)
        if (window[i] != u' ' && out.find(window[i]) == std::u16string::npos) out.push_back(window[i]);
    }
  }
  return out;
}

// `fontsFirst` is given the theme's fonts as soon as they are read, with
// the whole text.
ParsedConfig ParseConfigIn(
    const std::u16string& folder,
    const std::function<void(std::vector<LOGFONTW>, std::u16string_view)>& fontsFirst = nullptr) {
  ParsedConfig out;
  const std::u16string path = folder + u"config.xml";
  if (path.size() >= static_cast<size_t>(kMaxSkinPath)) {
    out.reason = u"config.xml is missing or empty";
    return out;
  }
  const FileInMemory file(NativePath(path));
  const unsigned char* bytes = file.data();
  const size_t size = file.size();
  if (size == 0) {
    out.reason = u"config.xml is missing or empty";
    return out;
  }
  // UTF-16LE with a byte-order mark: anything shorter or of odd length is not
  // such a text and is refused before a single unit is read.
  if (size < 2 || size % 2 != 0 || bytes[0] != 0xFF || bytes[1] != 0xFE) {
    out.reason = u"config.xml is not UTF-16LE text with a byte-order mark";
    return out;
  }
  // The text where it was read (the memory is page-aligned); turned around
  // first only on a big-endian machine.
  std::u16string swapped;
  std::u16string_view wide(reinterpret_cast<const char16_t*>(bytes + 2), size / 2 - 1);
  if constexpr (std::endian::native != std::endian::little) {
    swapped.resize(wide.size());
    for (size_t i = 0; i < wide.size(); ++i)
      swapped[i] = static_cast<char16_t>(bytes[2 * i + 2] | (bytes[2 * i + 3] << 8));
    wide = swapped;
  }
  if (fontsFirst) fontsFirst(FontSectionFonts(wide), wide);
  auto doc = std::make_shared<TiXmlDocument>();
  // Nothing asks where in the text a node stood: not counting rows and
  // columns takes a tenth off parsing the quarter megabyte.
  doc->SetTabSize(0);
  std::string text = platform::utf16_to_utf8(wide);
  doc->Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
  if (doc->Error()) {
    out.reason = u"config.xml does not parse: " + platform::utf8_to_utf16(doc->ErrorDesc());
    return out;
  }
  out.doc = std::move(doc);
  return out;
}

// A picture file of the skin decoded ahead: null when the file could not be
// read, an empty picture when it does not decode (as an image loads it), and
// the same recoloured with no offsets when an image colorizes it.
struct DecodedAhead {
  std::unique_ptr<duPicture> plain;
  std::unique_ptr<duPicture> colorized;
};

struct PictureJob {
  std::u16string file;
  bool colorize = false;
  std::promise<DecodedAhead> done;
};

// A configuration being read ahead (duPrefetchStyleW), taken by the next
// opening of its folder, and the pictures of the windows shown first, decoded
// while the interface thread waits for the display and the fonts; each is
// taken by the first image that loads its file from that folder.
std::mutex g_aheadLock;
std::u16string g_aheadFolder;
std::future<ParsedConfig> g_ahead;
std::map<std::u16string, std::future<DecodedAhead>> g_aheadPictures;  // by folder and file
std::vector<std::future<void>> g_prefetchThreads;                     // joined at exit at the latest
int g_picturesTaken = 0;

constexpr int kPictureWorkers = 3;

DecodedAhead DecodeFileIn(const std::u16string& folder, const std::u16string& file, bool colorize) {
  DecodedAhead out;
  int size = 0;
  auto bytes = ReadFileIn(folder, file.c_str(), &size);
  if (!bytes) return out;
  out.plain = std::make_unique<duPicture>();
  if (!DecodePicture(bytes.get(), static_cast<size_t>(size), ImageTypeFromFileName(file.c_str()), out.plain.get()))
    *out.plain = duPicture();
  if (colorize) {
    out.colorized = std::make_unique<duPicture>(*out.plain);
    ColorizePicture(out.colorized.get(), 0, 0, 0);
  }
  return out;
}

// The picture files the named window templates draw with: the images named by
// the style groups of their plugins and by any of their attributes. A later
// image of the same name replaces an earlier one, as when images load.
// The theme's fonts, as the resource manager will make them: loaded ahead
// by the text layer for the interface thread (TextAhead.h).
std::vector<LOGFONTW> ThemeFonts(TiXmlDocument* doc) {
  std::vector<LOGFONTW> fonts;
  for (TiXmlElement* e = Child(Child(Child(Child(doc, "skinui"), "theme"), "dsfont"), "font"); e != nullptr;
       e = e->NextSiblingElement("font"))
    fonts.push_back(duFont::Describe(e));
  return fonts;
}

std::vector<std::pair<std::u16string, bool>> PicturesOfWindows(TiXmlDocument* doc,
                                                               const std::vector<std::u16string>& windows) {
  TiXmlElement* root = Child(doc, "skinui");
  TiXmlElement* theme = Child(root, "theme");
  std::map<std::string, TiXmlElement*> images, styles;
  for (TiXmlElement* e = Child(Child(theme, "dsimage"), "image"); e != nullptr; e = e->NextSiblingElement("image"))
    if (const char* n = e->Attribute("name")) images[n] = e;
  for (TiXmlElement* e = Child(Child(theme, "dsstyle"), "style"); e != nullptr; e = e->NextSiblingElement("style"))
    if (const char* n = e->Attribute("name")) styles.emplace(n, e);
  std::map<std::u16string, bool> files;
  auto addImage = [&](const char* name) {
    auto it = images.find(name);
    if (it == images.end()) return;
    const char* value = it->second->Attribute("value");
    if (value == nullptr || *value == 0) return;
    std::u16string file = platform::utf8_to_utf16(value);
    // An image keeps a bounded name: a longer one is left to load as it does.
    if (file.size() >= static_cast<size_t>(kNameCapacity)) return;
    int colorize = 0;
    BoolAttribute(it->second, "colorize", &colorize, 0);
    files[file] = files[file] || colorize != 0;
  };
  std::vector<TiXmlElement*> pending;
  for (const auto& name : windows) {
    const std::string wanted = platform::utf16_to_utf8(name);
    for (TiXmlElement* e = Child(Child(root, "ducontrol"), "duwindow"); e != nullptr;
         e = e->NextSiblingElement("duwindow")) {
      const char* n = e->Attribute("name");
      if (n != nullptr && wanted == n) {
        pending.push_back(e);
        break;
      }
    }
  }
  while (!pending.empty()) {
    TiXmlElement* e = pending.back();
    pending.pop_back();
    for (const TiXmlAttribute* a = e->FirstAttribute(); a != nullptr; a = a->Next()) {
      if (std::strcmp(a->Name(), "style") == 0) {
        auto it = styles.find(a->Value());
        if (it == styles.end()) continue;
        for (TiXmlElement* s = it->second->FirstChildElement(); s != nullptr; s = s->NextSiblingElement())
          if (const char* pic = s->Attribute("picfile")) addImage(pic);
      } else if (std::strcmp(a->Name(), "name") != 0 && std::strcmp(a->Name(), "text") != 0) {
        addImage(a->Value());
      }
    }
    for (TiXmlElement* c = e->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) pending.push_back(c);
  }
  return {files.begin(), files.end()};
}

// Registers the pictures to decode (under g_aheadLock), to be taken as soon as
// the configuration is out.
std::shared_ptr<std::vector<PictureJob>> RegisterPictures(const std::u16string& folder,
                                                          std::vector<std::pair<std::u16string, bool>> files) {
  if (files.empty()) return nullptr;
  auto jobs = std::make_shared<std::vector<PictureJob>>(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    (*jobs)[i].file = std::move(files[i].first);
    (*jobs)[i].colorize = files[i].second;
    g_aheadPictures[folder + (*jobs)[i].file] = (*jobs)[i].done.get_future();
  }
  return jobs;
}

// Decodes the pictures on this thread and a few more, and returns when all are
// done.
void DecodePictures(const std::u16string& folder, std::vector<PictureJob>& jobs) {
  const size_t workers = std::min<size_t>(kPictureWorkers, jobs.size());
  auto share = [&jobs, &folder, workers](size_t first) {
    for (size_t i = first; i < jobs.size(); i += workers) {
      try {
        jobs[i].done.set_value(DecodeFileIn(folder, jobs[i].file, jobs[i].colorize));
      } catch (...) {
        jobs[i].done.set_exception(std::current_exception());
      }
    }
  };
  std::vector<std::future<void>> helpers;
  for (size_t w = 1; w < workers; ++w) {
    try {
      helpers.push_back(std::async(std::launch::async, [&share, w] {
        platform::set_current_thread_name("skin-pictures");
        share(w);
      }));
    } catch (...) {
      share(w);  // no thread to be had: this one does that share too
    }
  }
  share(0);
}

// The picture of `file` in `folder` decoded ahead, waited for if still being
// decoded; nothing when it was not asked for ahead (or failed to be made).
std::optional<DecodedAhead> TakeDecodedAhead(const std::u16string& folder, const std::u16string& file) {
  std::future<DecodedAhead> ahead;
  {
    std::lock_guard<std::mutex> g(g_aheadLock);
    if (g_aheadPictures.empty()) return std::nullopt;
    auto it = g_aheadPictures.find(folder + file);
    if (it == g_aheadPictures.end()) return std::nullopt;
    ahead = std::move(it->second);
    g_aheadPictures.erase(it);
    ++g_picturesTaken;
  }
  try {
    return ahead.get();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

void duWindowManager::PrefetchConfig(const char16_t* path, const std::vector<std::u16string>& firstWindows) {
  std::u16string folder;
  if (path == nullptr || !SkinFolderOf(path, &folder)) return;
  std::lock_guard<std::mutex> g(g_aheadLock);
  if (g_ahead.valid()) return;
  g_aheadFolder = folder;
  auto config = std::make_shared<std::promise<ParsedConfig>>();
  g_ahead = config->get_future();
  g_prefetchThreads.push_back(std::async(std::launch::async, [folder, firstWindows, config] {
    platform::set_current_thread_name("skin-prefetch");
    std::shared_ptr<std::vector<PictureJob>> jobs;
    try {
      ParsedConfig parsed =
          ParseConfigIn(folder, [&firstWindows](std::vector<LOGFONTW> fonts, std::u16string_view text) {
            platform::PrepareFontsAhead(fonts, WindowTexts(text, firstWindows));
          });
      if (parsed.doc && !firstWindows.empty()) {
        auto files = PicturesOfWindows(parsed.doc.get(), firstWindows);
        std::lock_guard<std::mutex> g(g_aheadLock);
        if (g_aheadFolder == folder) jobs = RegisterPictures(folder, std::move(files));
      }
      config->set_value(std::move(parsed));
    } catch (...) {
      config->set_exception(std::current_exception());
    }
    // Only now are more threads made: making one waits for the address
    // space's lock, which the libraries loading meanwhile hold for
    // milliseconds, and the configuration is what the interface thread waits
    // for first.
    if (jobs) DecodePictures(folder, *jobs);
  }));
}

int duWindowManager::PicturesTakenAhead() {
  std::lock_guard<std::mutex> g(g_aheadLock);
  return g_picturesTaken;
}

duWindowManager::duWindowManager()
    : document_(std::make_shared<TiXmlDocument>()), script_(std::make_unique<duJavaScript>()) {}

duWindowManager::~duWindowManager() = default;

void duWindowManager::Destroy() {
  document_.reset();
  script_.reset();
  for (auto& [handle, window] : windows_) DestroyWindowObject(window);
  windows_.clear();
  factories_.clear();
  scriptObjects_.clear();
  resManager_.reset();
  retiredResManagers_.clear();
  // Libraries last: plugins and factories above may live in them.
  for (auto& [name, module] : modules_) dlclose(module);
  modules_.clear();
  if (g_manager == this) g_manager = nullptr;
  delete this;
}

bool duWindowManager::SetSkinFolder(const char16_t* path) { return SkinFolderOf(path, &skinFolder_); }

std::shared_ptr<TiXmlDocument> duWindowManager::ParseConfig(std::u16string* reason) {
  std::future<ParsedConfig> ahead;
  {
    std::lock_guard<std::mutex> g(g_aheadLock);
    if (g_ahead.valid() && g_aheadFolder == skinFolder_) ahead = std::move(g_ahead);
  }
  ParsedConfig parsed = ahead.valid() ? ahead.get() : ParseConfigIn(skinFolder_);
  *reason = std::move(parsed.reason);
  return parsed.doc;
}

duWindowManager* duWindowManager::duOpenSkin(const char16_t* path, int loadImages) {
  if (path == nullptr || *path == 0) return nullptr;
  if (!SetSkinFolder(path)) return nullptr;
  resManager_.reset();
  resManager_ = std::make_unique<duResManager>();
  std::u16string reason;
  // Plugins of open windows keep the old document alive through their
  // attribute lists; only the manager lets go of it here.
  document_ = std::make_shared<TiXmlDocument>();
  auto doc = ParseConfig(&reason);
  if (!doc) {
    DebugLog(u"skin not opened: %s\r\n", platform::utf16_to_utf8(reason).c_str());
    return nullptr;
  }
  document_ = doc;
  TiXmlElement* theme = Child(Child(document_.get(), "skinui"), "theme");
  if (theme == nullptr || !resManager_->LoadTheme(theme, loadImages)) {
    DebugLog(u"skin not opened: no skinui/theme\r\n");
    return nullptr;
  }
  TiXmlElement* plugins = Child(Child(document_.get(), "skinui"), "dsplugin");
  if (plugins == nullptr) {
    DebugLog(u"skin not opened: no skinui/dsplugin\r\n");
    return nullptr;
  }
  RegisterPluginTypes(plugins);
  LoadScriptFile();
  return this;
}

void duWindowManager::RegisterPluginTypes(TiXmlElement* dsplugin) {
  for (TiXmlElement* e = dsplugin->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
    std::u16string type = WideAttribute(e, "type", nullptr);
    std::u16string dll = WideAttribute(e, "dll", nullptr);
    std::u16string proc = WideAttribute(e, "proc", nullptr);
    if (e->Attribute("proc") == nullptr) proc = u"duCreateObject";
    if (dll.empty()) {
      duAddPlugin(type.c_str(), duCreateObject);
      continue;
    }
    void* module = nullptr;
    auto found = modules_.find(dll);
    if (found != modules_.end()) {
      module = found->second;
    } else {
      // Only the skin's own folder is searched: a library name resolved
      // through the system's search order could load a planted library.
      if (!IsPathInsideFolder(dll)) {
        DebugLog(u"plug-in library %s refused: not inside the skin folder\r\n", platform::utf16_to_utf8(dll).c_str());
        continue;
      }
      std::string full = NativePath(skinFolder_ + dll);
      module = dlopen(full.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (module == nullptr) {
        const char* err = dlerror();
        DebugLog(u"plug-in library %s not loaded: %s\r\n", full.c_str(), err != nullptr ? err : "");
        continue;
      }
      duAddModule(dll.c_str(), module);
    }
    std::string symbol = platform::utf16_to_utf8(proc);
    if (symbol.size() > 1023) symbol.resize(1023);
    void* factory = dlsym(module, symbol.c_str());
    if (factory != nullptr) duAddPlugin(type.c_str(), reinterpret_cast<duPluginFactory>(factory));
  }
}

void duWindowManager::LoadScriptFile() {
  int size = 0;
  auto bytes = duReadSkinFile(u"SkinUI.js", &size);
  std::u16string text;
  if (bytes && size > 0) {
    text = platform::utf8_to_utf16(std::string_view(reinterpret_cast<const char*>(bytes.get()), size));
    text += u"\r\n\r\n\r\nCollectGarbage();\r\n\r\n\r\n";
  }
  script_->SetScript(std::move(text));
}

void duWindowManager::duCloseSkin() {
  resManager_.reset();
  skinFolder_.clear();
}

BOOL duWindowManager::duAttach(HWND hwnd, const char16_t* templateName) { return Attach(hwnd, templateName, true); }

BOOL duWindowManager::duAttachUnshown(HWND hwnd, const char16_t* templateName) {
  return Attach(hwnd, templateName, false);
}

BOOL duWindowManager::Attach(HWND hwnd, const char16_t* templateName, bool show) {
  if (!IsWindow(hwnd)) return 0;
  StripHostFrame(hwnd);
  TiXmlElement* element = FindWindowTemplate(templateName);
  if (element == nullptr) return 0;
  duPlugin* plugin = duCreatePlugin(platform::utf8_to_utf16(element->Value()).c_str());
  if (plugin == nullptr) return 0;
  auto* window = dynamic_cast<duWindow*>(plugin);
  if (window == nullptr || !duAddWindow(hwnd, window)) {
    // Not left allocated: the plugin was never registered anywhere.
    if (plugin->GetItemBase() != nullptr)
      plugin->GetItemBase()->Destroy();
    else
      plugin->Destroy();
    return 0;
  }
  duItemBase* item = window->GetItemBase();
  if (item == nullptr) return 0;
  item->hwnd(hwnd);
  item->LoadFromElement(element, document_, TRUE);
  window->ShowOnAttach(show);
  window->OnInit();
  LoadWindowImages(window);
  return 1;
}

BOOL duWindowManager::duDetach(HWND hwnd) { return duDeleteWindow(hwnd); }

const char16_t* duWindowManager::duGetSkinPath() { return skinFolder_.c_str(); }

std::unique_ptr<unsigned char[]> duWindowManager::duReadSkinFile(const char16_t* fileName, int* size) {
  return ReadFileIn(skinFolder_, fileName, size);
}

BOOL duWindowManager::duAddWindow(HWND hwnd, duWindow* window) {
  if (window == nullptr) return 0;
  auto key = reinterpret_cast<std::uintptr_t>(hwnd);
  if (windows_.count(key) != 0) return 0;
  windows_[key] = window;
  return 1;
}

void duWindowManager::DestroyWindowObject(duWindow* window) {
  if (window->GetItemBase() != nullptr)
    window->GetItemBase()->Destroy();
  else
    window->Destroy();
}

BOOL duWindowManager::duDeleteWindow(HWND hwnd) {
  auto it = windows_.find(reinterpret_cast<std::uintptr_t>(hwnd));
  if (it == windows_.end()) return 0;
  ReleaseWindowImages(hwnd);
  duWindow* window = it->second;
  windows_.erase(it);
  DestroyWindowObject(window);
  return 1;
}

duWindow* duWindowManager::duGetWindow(HWND hwnd) {
  auto it = windows_.find(reinterpret_cast<std::uintptr_t>(hwnd));
  return it != windows_.end() ? it->second : nullptr;
}

void duWindowManager::duGlobalLock() { lock_.lock(); }
void duWindowManager::duReleaseLock() { lock_.unlock(); }

duResManager* duWindowManager::duGetResManager() { return resManager_.get(); }

void duWindowManager::SetResManager(duResManager* resManager) {
  if (resManager == nullptr) return;
  // The previous manager is kept, not freed: callers may still hold it.
  if (resManager_) retiredResManagers_.push_back(std::move(resManager_));
  resManager_.reset(resManager);
}

BOOL duWindowManager::TestFlag(int flag) { return flag != 0 ? 1 : 0; }

BOOL duWindowManager::duAddPlugin(const char16_t* typeName, duPluginFactory factory) {
  if (typeName == nullptr || *typeName == 0 || factory == nullptr) return 0;
  return factories_.emplace(typeName, factory).second ? 1 : 0;
}

BOOL duWindowManager::duRemovePlugin(const char16_t* typeName) {
  if (typeName == nullptr || *typeName == 0) return 0;
  return factories_.erase(typeName) != 0 ? 1 : 0;
}

duPluginFactory duWindowManager::duGetPluginFactory(const char16_t* typeName) {
  if (typeName == nullptr) return nullptr;
  auto it = factories_.find(typeName);
  return it != factories_.end() ? it->second : nullptr;
}

duPlugin* duWindowManager::duCreatePlugin(const char16_t* typeName) {
  std::lock_guard<platform::CriticalSection> guard(lock_);
  duPluginFactory factory = duGetPluginFactory(typeName);
  if (factory == nullptr) return nullptr;
  duPlugin* plugin = nullptr;
  if (factory(typeName, &plugin) == 0 || plugin == nullptr) return nullptr;
  auto* item = new (std::nothrow) duItemBase(plugin);
  if (item == nullptr) {
    plugin->Destroy();
    return nullptr;
  }
  plugin->SetItemBase(item);
  return plugin;
}

BOOL duWindowManager::duAddModule(const char16_t* libraryName, void* module) {
  if (libraryName == nullptr || *libraryName == 0 || module == nullptr) return 0;
  return modules_.emplace(libraryName, module).second ? 1 : 0;
}

duPlugin* duWindowManager::duClone(duPlugin* source, duPlugin* parent, int index) {
  if (source == nullptr || parent == nullptr) return nullptr;
  std::lock_guard<platform::CriticalSection> guard(lock_);
  duItemBase* sourceItem = source->GetItemBase();
  if (sourceItem == nullptr || sourceItem->GetPropertyGroup() == nullptr ||
      sourceItem->GetPropertyGroup()->GetElement() == nullptr) {
    return nullptr;
  }
  std::shared_ptr<TiXmlNode> copy(sourceItem->GetPropertyGroup()->GetElement()->Clone());
  TiXmlElement* element = copy ? copy->ToElement() : nullptr;
  if (element == nullptr) return nullptr;
  duPlugin* clone = duCreatePlugin(source->GetType());
  if (clone == nullptr) return nullptr;
  clone->SetParent(parent);
  duItemBase* item = clone->GetItemBase();
  item->hwnd(source->hwnd());
  item->LoadFromElement(element, copy, TRUE);
  // The name read from the copy would overwrite the clone source; set it last.
  item->SetCloneSource(source->name());
  FinishClone(clone, index);
  return clone;
}

void duWindowManager::FinishClone(duPlugin* clone, int index) {
  duWindow* window = duGetWindow(clone->hwnd());
  std::vector<duPlugin*> named;
  std::deque<duPlugin*> queue{clone};
  while (!queue.empty()) {
    duPlugin* p = queue.front();
    queue.pop_front();
    for (duPlugin* c = p->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) queue.push_back(c);
    if (NameView(p->name()).empty()) continue;
    std::u16string newName = std::u16string(NameView(p->name())) + platform::utf8_to_utf16(std::to_string(index));
    p->name(newName.c_str());
    duPropertyGroup* group = p->GetItemBase()->GetPropertyGroup();
    if (group != nullptr) SetStringAttribute(group->GetElement(), "name", p->name());
    if (window != nullptr) window->AddPlugin(p);
    named.push_back(p);
  }
  std::stable_sort(named.begin(), named.end(),
                   [](duPlugin* a, duPlugin* b) { return a->GetZorder() > b->GetZorder(); });
  for (duPlugin* p : named) {
    p->OnInit();
    if (window != nullptr) {
      std::u16string function =
          std::u16string(NameView(window->name())) + u"_" + std::u16string(NameView(p->name())) + u"_OnCreate";
      duScriptArg args[3] = {{}, {}, {DU_VT_OBJECT, reinterpret_cast<LPARAM>(p)}};
      CallScript(function.c_str(), 3, args);
    }
  }
}

BOOL duWindowManager::CallScript(const char16_t*, int, const duScriptArg*) { return script_ ? 1 : 0; }

void duWindowManager::OutputDebugString(const char16_t* text) {
  DebugOutput(std::u16string(text != nullptr ? text : u"") + u"\r\n");
}

BOOL duWindowManager::ShowWindow(HWND hwnd, int command) { return HostShowWindow(hwnd, command); }

BOOL duWindowManager::DestroyWindow(HWND hwnd) { return PostMessageW(hwnd, WM_CLOSE, 0, 0); }

void duWindowManager::PostQuitMessage(int exitCode) { ::PostQuitMessage(exitCode); }

BOOL duWindowManager::SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  return HostSetWindowPos(hwnd, insertAfter, x, y, cx, cy, flags);
}

TiXmlElement* duWindowManager::FindWindowTemplate(const char16_t* name) {
  if (name == nullptr || *name == 0 || !document_) return nullptr;
  std::string wanted = platform::utf16_to_utf8(name);
  TiXmlElement* control = Child(Child(document_.get(), "skinui"), "ducontrol");
  for (TiXmlElement* e = Child(control, "duwindow"); e != nullptr; e = e->NextSiblingElement("duwindow")) {
    const char* n = e->Attribute("name");
    if (n != nullptr && wanted == n) return e;
  }
  return nullptr;
}

TiXmlElement* duWindowManager::FindImageElement(const std::u16string& name) {
  TiXmlElement* images = Child(Child(Child(document_.get(), "skinui"), "theme"), "dsimage");
  std::string wanted = platform::utf16_to_utf8(name);
  TiXmlElement* found = nullptr;
  // A later duplicate replaces an earlier one.
  for (TiXmlElement* e = Child(images, "image"); e != nullptr; e = e->NextSiblingElement("image")) {
    const char* n = e->Attribute("name");
    if (n != nullptr && wanted == n) found = e;
  }
  return found;
}

duImage* duWindowManager::LoadImageByName(const std::u16string& name) {
  if (!resManager_ || name.empty()) return nullptr;
  if (auto* existing = static_cast<duImage*>(resManager_->duGetResObj(name.c_str(), DU_RES_IMAGE))) return existing;
  TiXmlElement* element = FindImageElement(name);
  if (element == nullptr) return nullptr;
  auto* image = static_cast<duImage*>(resManager_->duCreateResObj(name.c_str(), DU_RES_IMAGE));
  if (image == nullptr) return nullptr;
  bool colorized = false;
  const char* file = element->Attribute("value");
  std::optional<DecodedAhead> ahead;
  if (file != nullptr) ahead = TakeDecodedAhead(skinFolder_, platform::utf8_to_utf16(file));
  if (ahead) {
    image->LoadAttributes(element);
    colorized = image->colorize() != 0 && ahead->colorized && hue_ == 0 && saturation_ == 0 && lightness_ == 0;
    image->SetPicture(colorized ? std::move(ahead->colorized) : std::move(ahead->plain));
  } else {
    image->Load(element);
  }
  if (!resManager_->duAddResObj(image)) {
    image->Destroy();
    return nullptr;
  }
  if (image->colorize() != 0 && !colorized) {
    image->PrepareColorize();
    image->ApplyColorize(hue_, saturation_, lightness_);
    image->FreeColorize();
  }
  return image;
}

void duWindowManager::LoadWindowImages(duWindow* window) {
  if (window == nullptr || !resManager_) return;
  if (Child(Child(Child(document_.get(), "skinui"), "theme"), "dsimage") == nullptr) return;
  std::vector<std::u16string> names;
  window->CollectStyleImages(names);
  for (const auto& name : names) LoadImageByName(name);
}

std::vector<std::u16string> duWindowManager::CollectWindowOnlyImages(duWindow* window) {
  std::vector<std::u16string> others, mine, result;
  for (auto& [handle, w] : windows_) {
    if (w != window) w->CollectStyleImages(others);
  }
  window->CollectStyleImages(mine);
  std::sort(others.begin(), others.end());
  for (const auto& n : mine) {
    if (!std::binary_search(others.begin(), others.end(), n) &&
        std::find(result.begin(), result.end(), n) == result.end()) {
      result.push_back(n);
    }
  }
  return result;
}

void duWindowManager::ReleaseWindowImages(HWND hwnd) {
  duWindow* window = duGetWindow(hwnd);
  if (window == nullptr || !resManager_) return;
  for (const auto& name : CollectWindowOnlyImages(window)) resManager_->duDeleteResObj(name.c_str(), DU_RES_IMAGE);
}

void duWindowManager::InvalidateWindows() {
  for (auto& [handle, window] : windows_) {
    HWND hwnd = reinterpret_cast<HWND>(handle);
    if (IsWindow(hwnd)) HostInvalidate(hwnd);
  }
}

BOOL duWindowManager::ChangeSkin(const char16_t* configPath, int loadImages) {
  if (configPath == nullptr || *configPath == 0) return 0;
  std::u16string path(configPath);
  {
    std::ifstream probe(NativePath(path), std::ios::binary);
    if (!probe) return 0;
  }
  std::u16string previousFolder = skinFolder_;
  document_ = std::make_shared<TiXmlDocument>();
  size_t cut = path.find_last_of(u"/\\");
  if (cut != std::u16string::npos) skinFolder_ = path.substr(0, cut + 1);
  std::u16string reason;
  auto doc = ParseConfig(&reason);
  if (doc) document_ = doc;
  TiXmlElement* theme = Child(Child(document_.get(), "skinui"), "theme");
  auto fresh = std::make_unique<duResManager>();
  if (theme == nullptr || !fresh->LoadTheme(theme, loadImages)) {
    skinFolder_ = previousFolder;
    return 0;
  }
  std::unique_ptr<duResManager> old = std::move(resManager_);
  resManager_ = std::move(fresh);
  script_ = std::make_unique<duJavaScript>();
  LoadScriptFile();
  for (auto& [handle, window] : windows_) {
    LoadWindowImages(window);
    TiXmlElement* element = FindWindowTemplate(window->name());
    if (element == nullptr) continue;
    window->GetItemBase()->LoadFromElement(element, document_, FALSE);
    window->ReloadAttributes(element->FirstChildElement(), document_);
  }
  duScriptArg arg{DU_VT_OBJECT, reinterpret_cast<LPARAM>(old.get())};
  CallScript(u"OnSkinChange", 1, &arg);
  InvalidateWindows();
  old.reset();
  return 1;
}

int duWindowManager::GetWindowCount() { return static_cast<int>(windows_.size()); }

duWindow* duWindowManager::GetWindowAt(int index) {
  if (index < 0 || index >= GetWindowCount()) return nullptr;
  auto it = windows_.begin();
  std::advance(it, index);
  return it->second;
}

BOOL duWindowManager::AddScriptObject(const char16_t* name, void* object) {
  if (name == nullptr || *name == 0 || object == nullptr || !script_) return 0;
  return scriptObjects_.emplace(name, object).second ? 1 : 0;
}

duPlugin* duWindowManager::CreatePluginInWindow(const char16_t* typeName, const char16_t* pluginName, duPlugin* parent,
                                                BOOL resort) {
  if (typeName == nullptr || pluginName == nullptr || parent == nullptr) return nullptr;
  duWindow* window = duGetWindow(parent->hwnd());
  if (window == nullptr || window->GetPluginByName(pluginName) != nullptr) return nullptr;
  duPlugin* plugin = duCreatePlugin(typeName);
  if (plugin == nullptr) return nullptr;
  plugin->SetParent(parent);
  duItemBase* item = plugin->GetItemBase();
  if (item == nullptr) return nullptr;
  item->name(pluginName);
  item->hwnd(parent->hwnd());
  window->AddPlugin(plugin);
  if (resort != 0) window->SortPlugins();
  plugin->OnInit();
  return plugin;
}

BOOL duWindowManager::AdjustSkinColor(int hue, int saturation, int lightness, BOOL redraw) {
  auto inRange = [](int v) { return v >= -255 && v <= 255; };
  if (!inRange(hue) || !inRange(saturation) || !inRange(lightness)) return 0;
  hue_ = hue;
  saturation_ = saturation;
  lightness_ = lightness;
  if (resManager_) {
    int count = resManager_->duGetResObjCount(DU_RES_IMAGE);
    for (int i = 0; i < count; ++i) {
      auto* image = static_cast<duImage*>(resManager_->duGetResObjByIndex(i, DU_RES_IMAGE));
      if (image == nullptr || image->colorize() == 0) continue;
      image->PrepareColorize();
      image->ApplyColorize(hue, saturation, lightness);
      image->FreeColorize();
    }
  }
  if (redraw != 0) InvalidateWindows();
  return 1;
}
