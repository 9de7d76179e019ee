// The engine root: opening skins, plug-in types and libraries, templates,
// attaching and deleting windows, clones, skin switches and the exports.
#include <dlfcn.h>

#include <filesystem>

#include "EngineFixture.h"
#include "SkinFixture.h"
#include "uiengine/duImage.h"
#include "uiengine/duPropertyGroup.h"

namespace {

// Registers only the window type. With an empty theme this is enough for a skin to open, while a
// skin with no dsplugin at all is refused.
const char* kPlugins = "<t type=\"duwindow\"/>";

class SkinTest : public EngineTest {};

TEST_F(SkinTest, OpenRefusesBrokenSkinsCleanly) {
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;  // empty: write no file at all
    // When set, the case writes xml through WriteConfig, which adds the byte-order mark; otherwise
    // bytes are written raw or no file is written.
    bool writeXml;
    std::string xml;
  };
  const std::string good = SkinXml("", kPlugins, "");
  const Case cases[] = {
      {"no dsplugin", {}, true, "<skinui><theme/></skinui>"},
      {"no theme", {}, true, "<skinui><dsplugin/></skinui>"},
      {"not xml", {}, true, "<skinui><theme></skinui"},
      {"no file", {}, false, ""},
      {"0 bytes", {}, false, ""},
      {"1 byte", {0xFF}, false, ""},
      {"2 bytes", {0xFF, 0xFE}, false, ""},
      {"odd length", {0xFF, 0xFE, '<', 0, 's'}, false, ""},
      {"no byte-order mark", {'<', 0, 's', 0}, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempSkin skin;
    if (c.writeXml)
      skin.WriteConfig(c.xml);
    else if (!c.bytes.empty() || std::string(c.what) == "0 bytes")
      skin.WriteBytes("config.xml", c.bytes);
    EXPECT_EQ(duLoadStyleW(skin.Folder16().c_str(), 1), nullptr);
  }
  // Path edges: empty, no trailing separator, null through the narrow entry, and a path 302
  // characters long.
  EXPECT_EQ(duLoadStyleW(u"", 1), nullptr);
  EXPECT_EQ(duLoadStyleW(u"no-separator", 1), nullptr);
  EXPECT_EQ(duLoadStyle(nullptr), nullptr);
  std::u16string tooLong = u"/" + std::u16string(300, u'x') + u"/";
  EXPECT_EQ(duLoadStyleW(tooLong.c_str(), 1), nullptr);

  // Refusals leave nothing behind that stops a good skin from opening afterwards.
  TempSkin skin;
  skin.WriteConfig(good);
  EXPECT_NE(duLoadStyleW(skin.Folder16().c_str(), 1), nullptr);
  // The manager keeps the folder exactly as given, trailing separator included.
  EXPECT_EQ(std::u16string(duGetWinManager()->duGetSkinPath()), skin.Folder16());
  // The narrow-string entry opens the same folder.
  EXPECT_NE(duLoadStyle(skin.Folder().c_str()), nullptr);
}

// The program reads its skin's configuration ahead while the display opens:
// what was read serves only the folder it was read from, and a broken one
// is refused as when read on opening.
TEST_F(SkinTest, AConfigurationReadAheadServesOnlyItsOwnFolder) {
  // Two separate folders, so a read-ahead can only match by folder.
  TempSkin good, broken;
  good.WriteConfig(SkinXml("", kPlugins, ""));
  broken.WriteConfig("<skinui><theme></skinui");
  duPrefetchStyleW(good.Folder16().c_str());
  // With the good folder read ahead, the broken folder must still be read and refused on its own.
  EXPECT_EQ(duLoadStyleW(broken.Folder16().c_str(), 0), nullptr) << "another folder's configuration was taken";
  EXPECT_NE(duLoadStyleW(good.Folder16().c_str(), 0), nullptr);
  // Reading a broken configuration ahead does not make it load; the good folder is then read again
  // and opens.
  duPrefetchStyleW(broken.Folder16().c_str());
  EXPECT_EQ(duLoadStyleW(broken.Folder16().c_str(), 0), nullptr);
  EXPECT_NE(duLoadStyleW(good.Folder16().c_str(), 0), nullptr);
}

// The pictures of the windows shown first are decoded while the program
// starts: each is the picture an image decodes on loading, recoloured as it
// would be, and a missing or broken file leaves the image as it would.
TEST_F(SkinTest, PicturesDecodedAheadAreThoseDecodedOnLoading) {
  const std::string images = std::string(LUMORA_SOURCE_DIR) + "/skin/default/images/";
  const std::string xml = SkinXml(
      "<dsimage>"
      "<image name=\"frame\" value=\"images/edit_frame.png\"/>"
      "<image name=\"tinted\" value=\"images/window_bg.png\" colorize=\"true\"/>"
      "<image name=\"banner\" value=\"images/login_banner.png\"/>"
      "<image name=\"missing\" value=\"images/none.png\"/>"
      "<image name=\"corrupt\" value=\"images/corrupt.png\"/>"
      "<image name=\"unused\" value=\"images/checkbox.png\"/>"
      "</dsimage><dsstyle>"
      "<style name=\"s\"><image state=\"normal\" picfile=\"frame\"/><image state=\"over\" picfile=\"tinted\"/></style>"
      "<style name=\"t\"><image state=\"normal\" picfile=\"corrupt\"/></style>"
      "<style name=\"u\"><image state=\"normal\" picfile=\"unused\"/></style>"
      "</dsstyle>",
      kPlugins,
      "<duwindow name=\"other\" style=\"u\"/>"
      "<duwindow name=\"W\" style=\"s\"><panel name=\"p\" image=\"banner\"><panel name=\"q\" style=\"t\" "
      "back=\"missing\"/></panel></duwindow>");
  // Both skins get the same files, so the only difference between them is the read-ahead done for
  // one.
  TempSkin ahead, onLoading;
  for (const TempSkin* skin : {&ahead, &onLoading}) {
    skin->WriteConfig(xml);
    skin->WriteBytes("images/corrupt.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H'});
    for (const char* f : {"edit_frame.png", "window_bg.png", "login_banner.png", "checkbox.png"})
      skin->CopyFile(images + f, std::string("images/") + f);
  }
  // The order matters: index 1 is tinted, 3 is missing and 4 is corrupt, as checked at the end.
  const char16_t* names[] = {u"frame", u"tinted", u"banner", u"missing", u"corrupt", u"unused"};
  // Returns one entry per name, in order. Each entry is a copy of the image's picture, or nullptr
  // when the image or its picture is absent. It returns nothing at all if the skin fails to open.
  auto load = [&](const TempSkin& skin) {
    std::vector<std::unique_ptr<duPicture>> out;
    auto* m = static_cast<duWindowManager*>(duLoadStyleW(skin.Folder16().c_str(), 0));
    if (m == nullptr) return out;
    for (const char16_t* n : names) {
      duImage* image = m->LoadImageByName(n);
      out.push_back(image != nullptr && image->Picture() != nullptr ? std::make_unique<duPicture>(*image->Picture())
                                                                    : nullptr);
    }
    return out;
  };
  // The counter is static across the binary, so only the difference from here on is checked.
  const int takenBefore = duWindowManager::PicturesTakenAhead();
  // Only window W is named. Style s brings frame and tinted, panel p brings banner, and panel q
  // brings corrupt through style t and missing through back. That makes 5; unused belongs only to
  // window other.
  duWindowManager::PrefetchConfig(ahead.Folder16().c_str(), {u"W"});
  const auto decodedAhead = load(ahead);
  // all the window draws with, and nothing else
  EXPECT_EQ(duWindowManager::PicturesTakenAhead() - takenBefore, 5);
  const auto decodedOnLoading = load(onLoading);
  // Loading the second folder uses none of the pictures read ahead for the first.
  EXPECT_EQ(duWindowManager::PicturesTakenAhead() - takenBefore, 5) << "another folder's pictures were taken";
  ASSERT_EQ(decodedAhead.size(), std::size(names));
  ASSERT_EQ(decodedOnLoading.size(), std::size(names));
  for (size_t i = 0; i < std::size(names); ++i) {
    SCOPED_TRACE(platform::utf16_to_utf8(names[i]));
    const duPicture* a = decodedAhead[i].get();
    const duPicture* b = decodedOnLoading[i].get();
    // Either both loads lack the picture, or both have one.
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (a == nullptr) continue;
    EXPECT_EQ(a->width, b->width);
    EXPECT_EQ(a->height, b->height);
    // Whole pixel and alpha buffers are compared, not just a sample.
    EXPECT_TRUE(a->pixels == b->pixels);
    EXPECT_TRUE(a->alpha == b->alpha);
    EXPECT_EQ(a->hasTransparent, b->hasTransparent);
    EXPECT_EQ(a->transparent, b->transparent);
    EXPECT_EQ(a->alphaLevel, b->alphaLevel);
  }
  // the cases the comparison stands for
  EXPECT_EQ(decodedOnLoading[3], nullptr) << "a missing file";
  // A file that fails to decode still yields a picture, with zero width.
  ASSERT_NE(decodedOnLoading[4], nullptr);
  EXPECT_EQ(decodedOnLoading[4]->width, 0) << "a file that does not decode";
  ASSERT_NE(decodedOnLoading[1], nullptr);
  // The colorized picture really decoded, so the recolouring was compared on real pixels.
  EXPECT_GT(decodedOnLoading[1]->width, 0);
}

TEST_F(SkinTest, EmptyPathCreatesNothingAndRelativePathsUseTheCurrentFolder) {
  // An empty path fails before any manager is created.
  EXPECT_EQ(duLoadStyleW(u"", 0), nullptr);
  EXPECT_EQ(duWindowManager::Instance(), nullptr);
  TempSkin skin;
  skin.WriteConfig(SkinXml("", kPlugins, ""));
  std::filesystem::path saved = std::filesystem::current_path();
  // Folder() ends in a separator, so the first parent_path gives the folder itself and the second
  // its parent. For example, "a/b/" becomes "a/b" and then "a", and leaf is "b".
  std::filesystem::current_path(std::filesystem::path(skin.Folder()).parent_path().parent_path());
  std::string leaf = std::filesystem::path(skin.Folder()).parent_path().filename().string();
  EXPECT_NE(duLoadStyleW(platform::utf8_to_utf16(leaf + "/").c_str(), 0), nullptr);
  // The current folder is restored before checking; the stored path equals Folder() and not the
  // relative form passed in.
  std::filesystem::current_path(saved);
  EXPECT_EQ(platform::utf16_to_utf8(duGetWinManager()->duGetSkinPath()), skin.Folder());
}

TEST_F(SkinTest, FactoriesByExactNameFirstRegistrationWins) {
  // Seeded with a non-null value, so the failing call is seen to clear it.
  duPlugin* out = reinterpret_cast<duPlugin*>(1);
  // Type names match exactly, so "Button" is not the registered "button".
  EXPECT_EQ(duCreateObject(u"Button", &out), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(duCreateObject(u"duwindow", &out), 1);
  ASSERT_NE(out, nullptr);
  out->Destroy();

  TempSkin skin;
  // Three entries: a plain duwindow, a second duwindow with a proc, and an empty type.
  skin.WriteConfig(SkinXml("", "<a type=\"duwindow\"/><b type=\"duwindow\" proc=\"other\"/><c type=\"\"/>", ""));
  duWindowManager* m = static_cast<duWindowManager*>(duLoadStyleW(skin.Folder16().c_str(), 0));
  ASSERT_NE(m, nullptr);
  // The first duwindow registration stands; the second did not replace it.
  EXPECT_EQ(m->duGetPluginFactory(u"duwindow"), &duCreateObject);
  // An existing name, an empty name and a null factory are each refused.
  EXPECT_EQ(m->duAddPlugin(u"duwindow", TestPanelFactory), 0);
  EXPECT_EQ(m->duAddPlugin(u"", TestPanelFactory), 0);
  EXPECT_EQ(m->duAddPlugin(u"x", nullptr), 0);
  EXPECT_EQ(m->duRemovePlugin(u"missing"), 0);
  // Once removed, the type has no factory, so creating it gives nullptr.
  EXPECT_EQ(m->duRemovePlugin(u"duwindow"), 1);
  EXPECT_EQ(m->duCreatePlugin(u"duwindow"), nullptr);
}

TEST_F(SkinTest, PluginLibrariesLoadOnlyFromTheSkinFolder) {
  const std::string library = LUMORA_TEST_PLUGIN;  // built beside the tests
  TempSkin skin;
  // The same library lies both in the skin folder and in a sibling folder. This way, refusals
  // below come from where the path points, not from a missing file.
  skin.CopyFile(library, "plug.so");
  TempSkin elsewhere;
  elsewhere.CopyFile(library, "plug.so");
  const std::string outside = elsewhere.Folder() + "plug.so";
  // b loads from the skin folder and c repeats button without a library. d names a missing file, e
  // climbs to the sibling with "../", f uses an absolute path, and g names a symbol the library
  // lacks.
  skin.WriteConfig(SkinXml("",
                           "<a type=\"duwindow\"/>"
                           "<b type=\"button\" dll=\"plug.so\" proc=\"TestButtonFactory\"/>"
                           "<c type=\"button\"/>"
                           "<d type=\"absent\" dll=\"missing.so\"/>"
                           "<e type=\"escape\" dll=\"../" +
                               std::filesystem::path(elsewhere.Folder()).parent_path().filename().string() +
                               "/plug.so\" proc=\"TestButtonFactory\"/>"
                               "<f type=\"absolute\" dll=\"" +
                               outside +
                               "\" proc=\"TestButtonFactory\"/>"
                               "<g type=\"noproc\" dll=\"plug.so\" proc=\"NoSuchFactory\"/>",
                           "<duwindow name=\"w\" width=\"50\" height=\"20\"><button name=\"btn\"/></duwindow>"));
  duWindowManager* m = static_cast<duWindowManager*>(duLoadStyleW(skin.Folder16().c_str(), 0));
  ASSERT_NE(m, nullptr);
  // The library's factory came first and stays.
  ASSERT_NE(m->duGetPluginFactory(u"button"), nullptr);
  // The library's factory, not the built-in one, so c's later registration did not replace it.
  EXPECT_NE(m->duGetPluginFactory(u"button"), &duCreateObject);
  EXPECT_EQ(m->duGetPluginFactory(u"absent"), nullptr);
  // Both paths lead to a real copy of the library outside the skin folder, and both are refused.
  EXPECT_EQ(m->duGetPluginFactory(u"escape"), nullptr);
  EXPECT_EQ(m->duGetPluginFactory(u"absolute"), nullptr);
  EXPECT_EQ(m->duGetPluginFactory(u"noproc"), nullptr);

  // The library's control reaches back into the program's exports.
  duWindow* w = Attach(u"w");
  ASSERT_NE(w, nullptr);
  duPlugin* button = w->GetPluginByName(u"btn");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(std::u16string(button->GetType()), u"button");
  EXPECT_GE(button->GetUserValue(), 100 + 7);  // duGetUnionTimerId() + 7, set in its OnInit
}

TEST_F(SkinTest, UnionTimerIdsCountFrom100) {
  // Only this test of the binary draws ids; the library test adds its own.
  int first = duGetUnionTimerId();
  EXPECT_EQ(duGetUnionTimerId(), first + 1);
  EXPECT_EQ(duGetUnionTimerId(), first + 2);
}

TEST_F(SkinTest, AttachStripsTheFrameAndFindsTemplatesExactly) {
  TempSkin skin;
  skin.WriteConfig(SkinXml("", kPlugins, "<duwindow name=\"Main\" width=\"30\" height=\"40\"/>"));
  ASSERT_NE(Open(skin.Folder16()), nullptr);
  HWND host = nullptr;
  // Template names are case-sensitive, so "main" gives no window. The host that was made is
  // checked for having no border, sizing frame or client edge.
  EXPECT_EQ(Attach(u"main", &host), nullptr);
  EXPECT_EQ(GetWindowLongPtrW(host, GWL_STYLE) & (WS_BORDER | WS_THICKFRAME), 0);
  EXPECT_EQ(GetWindowLongPtrW(host, GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
  duWindowManager* m = duWindowManager::Instance();
  // A null host is refused.
  EXPECT_EQ(m->duAttach(nullptr, u"Main"), 0);
  duWindow* w = Attach(u"Main", &host);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->width(), 30);
  // A host that is already registered can be neither added nor attached again, and the count stays
  // 1.
  EXPECT_EQ(m->duAddWindow(host, w), 0);  // already registered
  EXPECT_EQ(m->duAttach(host, u"Main"), 0);
  EXPECT_EQ(m->GetWindowCount(), 1);
  EXPECT_EQ(m->GetWindowAt(0), w);
  // Indices outside 0..count-1 give nullptr.
  EXPECT_EQ(m->GetWindowAt(-1), nullptr);
  EXPECT_EQ(m->GetWindowAt(1), nullptr);
  // After the detach the host is unknown, so deleting it finds nothing.
  EXPECT_EQ(m->duDetach(host), 1);
  EXPECT_EQ(m->duGetWindow(host), nullptr);
  EXPECT_EQ(m->duDeleteWindow(host), 0);
}

TEST_F(SkinTest, ManagerOperationsAtTheirEdges) {
  TempSkin skin;
  skin.WriteConfig(SkinXml("", kPlugins, ""));
  duWindowManager* m = Open(skin.Folder16());
  ASSERT_NE(m, nullptr);
  // Any script name returns 1.
  EXPECT_EQ(m->CallScript(u"anything", 0, nullptr), 1);
  // A hue of 256 is refused and the offset stays 0, while -255 is accepted along with a lightness
  // of 255.
  EXPECT_EQ(m->AdjustSkinColor(256, 0, 0, 1), 0);
  EXPECT_EQ(m->GetHueOffset(), 0);
  EXPECT_EQ(m->AdjustSkinColor(-255, 0, 255, 0), 1);
  EXPECT_EQ(m->GetHueOffset(), -255);
  EXPECT_EQ(m->GetLightnessOffset(), 255);
  EXPECT_EQ(m->TestFlag(5), 1);
  // The helpers read the channels back in RGB order: red 1, blue 3.
  EXPECT_EQ(m->GetRed(RGB(1, 2, 3)), 1);
  EXPECT_EQ(m->GetBlue(RGB(1, 2, 3)), 3);
  int marker = 0;
  EXPECT_EQ(m->AddScriptObject(u"x", &marker), 1);
  // Both a repeated name and an empty name are refused.
  EXPECT_EQ(m->AddScriptObject(u"x", &marker), 0);
  EXPECT_EQ(m->AddScriptObject(u"", &marker), 0);
  int size = -1;
  EXPECT_EQ(m->duReadSkinFile(u"missing.txt", &size), nullptr);
  // A failed read sets the size to 0 rather than leaving -1.
  EXPECT_EQ(size, 0);
  EXPECT_EQ(m->duReadSkinFile(nullptr, &size), nullptr);
  auto config = m->duReadSkinFile(u"config.xml", &size);
  ASSERT_NE(config, nullptr);
  // The first byte is 0xFF, the start of the byte-order mark that WriteConfig writes.
  EXPECT_EQ(config[0], 0xFF);
  EXPECT_GT(size, 2);
}

// row is a template inside list. It holds one named child, cell, and one unnamed child.
const char* kCloneWindows =
    "<duwindow name=\"w\" width=\"100\" height=\"100\">"
    "  <panel name=\"list\" width=\"100\" height=\"100\">"
    "    <panel name=\"row\" width=\"100\" height=\"10\" count=\"3\" zorder=\"2\">"
    "      <panel name=\"cell\" width=\"10\" height=\"10\" zorder=\"5\"/>"
    "      <panel width=\"10\" height=\"10\"/>"
    "    </panel>"
    "  </panel>"
    "</duwindow>";

TEST_F(SkinTest, ClonesRenameByIndexAndJoinTheWindow) {
  TempSkin skin;
  skin.WriteConfig(SkinXml("", kPlugins, kCloneWindows));
  ASSERT_NE(Open(skin.Folder16()), nullptr);
  duWindow* w = Attach(u"w");
  ASSERT_NE(w, nullptr);
  auto* row = Panel(w, u"row");
  // The count is saved to the element, so the clone starts with 9.
  row->count = 9;
  row->SaveAttributes();  // a clone reads the element, so save first
  // Index 4 is appended to each named panel in the copy, so row becomes row4 and cell becomes
  // cell4.
  duPlugin* clone = row->Clone(Panel(w, u"list"), 4);
  ASSERT_NE(clone, nullptr);
  // A clone with no parent is refused.
  EXPECT_EQ(row->Clone(nullptr, 1), nullptr);
  EXPECT_EQ(std::u16string(clone->name()), u"row4");
  EXPECT_EQ(std::u16string(clone->GetItemBase()->GetCloneSource()), u"row");
  EXPECT_EQ(w->GetPluginByName(u"row4"), clone);
  auto* cell = Panel(w, u"cell4");
  ASSERT_NE(cell, nullptr);
  // Both the clone and its child are initialised exactly once.
  EXPECT_EQ(cell->inits, 1);
  EXPECT_EQ(dynamic_cast<TestPanel*>(clone)->count, 9);
  EXPECT_EQ(dynamic_cast<TestPanel*>(clone)->inits, 1);
  // The clone adds two plugins, row4 and cell4; the unnamed copy is not added.
  EXPECT_EQ(w->GetPluginCount(), 5 + 2);  // the unnamed child is not added
  // The copy is the clone's own: renaming it leaves the template alone.
  EXPECT_STREQ(clone->GetItemBase()->GetPropertyGroup()->GetElement()->Attribute("name"), "row4");
  EXPECT_STREQ(row->GetItemBase()->GetPropertyGroup()->GetElement()->Attribute("name"), "row");
}

TEST_F(SkinTest, PluginsOutliveTheDocumentOfAReopenedOrChangedSkin) {
  TempSkin first, second;
  first.WriteConfig(SkinXml("", kPlugins, kCloneWindows));
  second.WriteConfig(SkinXml("<dsfont><font name=\"f\" height=\"9\"/></dsfont>", kPlugins,
                             "<duwindow name=\"w\" width=\"60\" height=\"60\">"
                             "<panel name=\"list\" count=\"8\"><panel name=\"row\" count=\"4\"/></panel></duwindow>"));
  ASSERT_NE(Open(first.Folder16()), nullptr);
  duWindow* w = Attach(u"w");
  ASSERT_NE(w, nullptr);
  auto* row = Panel(w, u"row");
  // A second open drops the manager's document; the window's plugins still
  // point at theirs, which must stay valid.
  ASSERT_NE(Open(second.Folder16()), nullptr);
  // The panels still write to and clone from their own document after the manager's document was
  // replaced.
  row->count = 6;
  EXPECT_EQ(row->SaveAttributes(), 1);
  EXPECT_STREQ(row->GetItemBase()->GetPropertyGroup()->GetElement()->Attribute("count"), "6");
  EXPECT_NE(row->Clone(Panel(w, u"list"), 1), nullptr);

  // Switching back re-reads the window's plugins by name from the new skin.
  duWindowManager* m = duWindowManager::Instance();
  // An empty path and a missing file are refused.
  EXPECT_EQ(m->ChangeSkin(u"", 0), 0);
  EXPECT_EQ(m->ChangeSkin(platform::utf8_to_utf16(first.Folder() + "missing.xml").c_str(), 0), 0);
  std::u16string path = second.Folder16() + u"config.xml";
  // ChangeSkin takes the path of the config file, not a folder.
  EXPECT_EQ(m->ChangeSkin(path.c_str(), 0), 1);
  // Values come from the second skin: row 4, list 8 and width 60.
  EXPECT_EQ(row->count, 4);
  EXPECT_EQ(Panel(w, u"list")->count, 8);
  EXPECT_EQ(w->width(), 60);
  EXPECT_NE(m->duGetResManager()->duGetResObj(u"f", DU_RES_FONT), nullptr);
  row->count = 1;
  // Saving works against the document that the switch brought.
  EXPECT_EQ(row->SaveAttributes(), 1);
  // A skin without a theme is refused and the current one stays.
  TempSkin broken;
  broken.WriteConfig("<skinui><dsplugin/></skinui>");
  std::u16string brokenPath = broken.Folder16() + u"config.xml";
  EXPECT_EQ(m->ChangeSkin(brokenPath.c_str(), 0), 0);
  // The skin path stays the second folder.
  EXPECT_EQ(std::u16string(m->duGetSkinPath()), second.Folder16());
}

TEST_F(SkinTest, WindowCommandsPostRatherThanAct) {
  TempSkin skin;
  skin.WriteConfig(SkinXml("", kPlugins, "<duwindow name=\"w\" width=\"30\" height=\"20\"/>"));
  duWindowManager* m = Open(skin.Folder16());
  ASSERT_NE(m, nullptr);
  HWND host = nullptr;
  ASSERT_NE(Attach(u"w", &host), nullptr);
  // The host's window class asks for double-click messages and for a redraw on horizontal and
  // vertical resizing.
  EXPECT_EQ(GetClassLongPtrW(host, GCL_STYLE) & (CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW),
            static_cast<std::uintptr_t>(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW));
  // Both calls report success but only post messages; the window still exists.
  EXPECT_EQ(m->ShowWindow(host, SW_MINIMIZE), 1);
  EXPECT_EQ(m->DestroyWindow(host), 1);
  EXPECT_TRUE(IsWindow(host));
  MSG msg;
  // The posted messages arrive in call order: a minimize system command first, then a close.
  ASSERT_TRUE(PeekMessageW(&msg, host, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_SYSCOMMAND);
  EXPECT_EQ(msg.wParam, SC_MINIMIZE);
  ASSERT_TRUE(PeekMessageW(&msg, host, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_CLOSE);
  // Hiding and showing act at once. The return values show whether the window was visible before:
  // 1 after attaching showed it, and 0 after the hide.
  EXPECT_EQ(m->ShowWindow(host, SW_HIDE), 1);  // attaching showed it
  EXPECT_EQ(m->ShowWindow(host, SW_SHOW), 0);
  EXPECT_TRUE(IsWindowVisible(host));
  EXPECT_EQ(m->SetWindowPos(host, HWND_TOP, 5, 6, 70, 40, SWP_NOZORDER), 1);
}

}  // namespace
