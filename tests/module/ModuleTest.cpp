// The module through its real export boundary, loaded as the host loads it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include <standin/Practice.h>

#include "Skydash.h"
#include "WorkDir.h"
#include "common/ProgramFiles.h"
#include "hosting/PluginHost.h"
#include "platform/ModuleLoader.h"

using namespace host;
using namespace skydash;

using Corvane::Plugin::CorvanePlugin;
using standin::HandleKind;
using standin::HandleRelease;
using testing_support::ScopedWorkDir;

namespace {

using Handle = std::shared_ptr<CorvanePlugin>;

std::filesystem::path modulePath() {
  return builtModule("skydash");
}

// The module opened with the platform loader, its entry points looked up by name.
struct OpenedModule {
  // Opening failure is reported as a non-fatal failure, and the fixture is left with a null record
  // and null entry points; tests that use them assert on them first or would dereference null.
  OpenedModule() {
    std::string error;
    if (!module.open(modulePath(), error)) {
      ADD_FAILURE() << "cannot open " << modulePath() << ": " << error;
      return;
    }
    record = static_cast<const PluginExportRecord*>(module.symbol("exports"));
    getPlugin = reinterpret_cast<CreateInstanceFn>(module.symbol("getPlugin"));
    deleteMe = reinterpret_cast<DestroyInstanceFn>(module.symbol("deleteMe"));
  }
  // deleteMe runs in the body, before any member is destroyed. Members then go in reverse order:
  // the module is closed before the game, so the instance is gone before its host handles' owner
  // is.
  ~OpenedModule() {
    if (deleteMe != nullptr) {
      deleteMe();
    }
  }
  // Gives the instance its own host handles, held by the instance alone.
  standin::PluginId connect(Handle& handle) {
    // The handles are moved into the instance, so the instance holds the only references. The
    // release checks in later tests depend on this. The returned id matches the entries in
    // handleReleases.
    standin::PluginHandles handles = game.connectPlugin();
    handle->cvarManagerHandle = std::move(handles.cvarManager);
    handle->gameHandle = std::move(handles.game);
    return handles.id;
  }

  // Declared first so that it is destroyed last, after the module has been closed.
  standin::SimGame game;
  LoadedModule module;
  const PluginExportRecord* record = nullptr;
  CreateInstanceFn getPlugin = nullptr;
  DestroyInstanceFn deleteMe = nullptr;
};

TEST(ExportRecord, PublishesExactlyTheDescribedValues) {
  OpenedModule m;
  ASSERT_NE(m.record, nullptr);
  EXPECT_EQ(m.record->interfaceVersion, 95);
  EXPECT_STREQ(m.record->className, "Skydash");
  EXPECT_STREQ(m.record->pluginName, "Skydash");
  EXPECT_STREQ(m.record->pluginVersion, "0.12");
  EXPECT_EQ(m.record->pluginKind, 1);
  EXPECT_TRUE(std::string(m.record->sourceFile).ends_with("Skydash.cpp")) << m.record->sourceFile;
  EXPECT_EQ(reinterpret_cast<void*>(m.record->createInstance), m.module.symbol("getPlugin"));
  EXPECT_EQ(reinterpret_cast<void*>(m.record->destroyInstance), m.module.symbol("deleteMe"));
  std::string reason;
  EXPECT_TRUE(checkExportRecord(*m.record, m.module.symbol("getPlugin"),
                                m.module.symbol("deleteMe"), reason))
      << reason;

  // The record is copied to a byte array so that the named offsets can be read without going
  // through its fields.
  unsigned char bytes[sizeof(PluginExportRecord)];
  std::memcpy(bytes, m.record, sizeof bytes);
  for (int offset : {4, 5, 6, 7, 44, 45, 46, 47}) {
    EXPECT_EQ(bytes[offset], 0) << "padding byte " << offset;
  }
}

// The same handle pointer both times, with a use count of 1: the module keeps exactly one owning
// reference and does not construct again while one exists.
TEST(InstanceOwnership, GetPluginTwiceGivesOneInstanceAtOneAddress) {
  OpenedModule m;
  Handle* first = m.getPlugin();
  Handle* second = m.getPlugin();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  ASSERT_NE(first->get(), nullptr);
  EXPECT_EQ(first->use_count(), 1);
}

// deleteMe is a no-op with no instance and when called again after destroying one. The handle
// storage stays valid after deleteMe, which is why handle->get() can still be read.
TEST(InstanceOwnership, DeleteMeWithoutInstanceDoesNothing) {
  OpenedModule m;
  m.deleteMe();
  m.deleteMe();
  Handle* handle = m.getPlugin();
  ASSERT_NE(handle->get(), nullptr);
  m.deleteMe();
  EXPECT_EQ(handle->get(), nullptr);
  m.deleteMe();
  EXPECT_EQ(handle->get(), nullptr);
}

// The first instance's state is dirtied, so any field that survived into the next getPlugin would
// show. The fresh instance's handles are null because connect is not called for it.
TEST(InstanceOwnership, GetPluginAfterDeleteMeMakesAFreshInstance) {
  ScopedWorkDir dir;
  OpenedModule m;
  Handle* handle = m.getPlugin();
  m.connect(*handle);
  auto* first = static_cast<Skydash*>(handle->get());
  first->sessionBest = 2.0f;
  first->timing = true;
  first->startTime = 7.0f;
  m.deleteMe();

  ASSERT_EQ(m.getPlugin(), handle);
  const auto* fresh = static_cast<const Skydash*>(handle->get());
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->startTime, 0.0f);
  EXPECT_FALSE(fresh->timing);
  EXPECT_FALSE(fresh->enabled);
  EXPECT_EQ(fresh->sessionBest, -1.0f);
  EXPECT_EQ(fresh->allTimeBest, -1.0f);
  EXPECT_EQ(fresh->dataFilePath, RECORD_PATH);
  EXPECT_EQ(fresh->cvarManagerHandle, nullptr);
  EXPECT_EQ(fresh->gameHandle, nullptr);
}

// The copy keeps the instance alive past deleteMe, so no handle is released until copy.reset().
// Then the game handle is released before the cvar manager handle.
TEST(InstanceOwnership, ACopyOfTheHandleOutlivesDeleteMe) {
  OpenedModule m;
  Handle* handle = m.getPlugin();
  const standin::PluginId id = m.connect(*handle);
  Handle copy = *handle;
  m.deleteMe();
  EXPECT_EQ(handle->get(), nullptr);
  EXPECT_TRUE(m.game.handleReleases().empty()) << "the instance died with a copy still held";

  Handle* second = m.getPlugin();
  EXPECT_NE(second->get(), nullptr);
  EXPECT_NE(second->get(), copy.get());

  copy.reset();
  EXPECT_EQ(m.game.handleReleases(),
            (std::vector<HandleRelease>{{id, HandleKind::GameWrapper},
                                        {id, HandleKind::CVarManagerWrapper}}));
}

// ScopedWorkDir makes the relative name "probe" land in a scratch folder.
TEST(InstanceOwnership, DestructionGoesMembersFirstThenGameThenRegistry) {
  ScopedWorkDir dir;
  OpenedModule m;
  Handle* handle = m.getPlugin();
  const standin::PluginId id = m.connect(*handle);
  // Text left in the stream's buffer is written out when the member is destroyed; the host
  // handles must not be released before that.
  auto* timer = static_cast<Skydash*>(handle->get());
  timer->dataFile.open("probe", std::ios::out);
  timer->dataFile << "flushed";
  std::vector<std::string> seenAtRelease;
  // Reads the file at each release. "flushed" both times proves the stream member was closed, and
  // its buffer written, before either host handle went.
  m.game.setHandleReleaseObserver([&](const HandleRelease&) {
    seenAtRelease.push_back(testing_support::readFile("probe").value_or("<none>"));
  });

  m.deleteMe();

  EXPECT_EQ(m.game.handleReleases(),
            (std::vector<HandleRelease>{{id, HandleKind::GameWrapper},
                                        {id, HandleKind::CVarManagerWrapper}}));
  EXPECT_EQ(seenAtRelease, (std::vector<std::string>{"flushed", "flushed"}));
}

TEST(InstanceOwnership, UnloadingTheModuleWithoutDeleteMeDestroysTheInstance) {
  OpenedModule m;
  Handle* handle = m.getPlugin();
  const standin::PluginId id = m.connect(*handle);
  // Without this, the fixture's destructor would call deleteMe in a module that is already closed.
  m.deleteMe = nullptr;  // keep the fixture from calling it
  m.module.close();
  EXPECT_EQ(m.game.handleReleases(),
            (std::vector<HandleRelease>{{id, HandleKind::GameWrapper},
                                        {id, HandleKind::CVarManagerWrapper}}));
}

// The blocks are freed so the allocator may hand the same storage to the instance; only startTime
// is checked against the 0xAB fill.
TEST(InstanceOwnership, GetPluginFillsTheInstanceWithZerosBeforeConstructing) {
  // Dirty the heap with freed blocks the size of an instance, so that fresh storage is unlikely
  // to be zero by chance.
  for (int i = 0; i < 64; ++i) {
    void* block = ::operator new(sizeof(Skydash));
    std::memset(block, 0xAB, sizeof(Skydash));
    ::operator delete(block);
  }
  OpenedModule m;
  const auto* timer = static_cast<const Skydash*>(m.getPlugin()->get());
  EXPECT_EQ(timer->startTime, 0.0f);
}

// --- end to end ------------------------------------------------------------------------------

TEST(ModuleEndToEnd, TwoRunsThenAFreshInstanceRestoresTheRecord) {
  ScopedWorkDir dir;
  // Created in the scratch working directory before the first load, so the record has a folder to
  // be written to.
  std::filesystem::create_directories("corvane/data");
  standin::SimGame game;
  PluginHost host(game);
  std::string error;
  ASSERT_TRUE(host.openModule(modulePath(), error)) << error;
  ASSERT_TRUE(host.load(error)) << error;

  // The jump is taken with the car at height 17 and the collision at 2020, and the time is finish
  // minus start; run(1.0f, 3.5f) gives 2.500 s.
  auto run = [&](float start, float finish) {
    game.placeCar({0, 0, 17});
    game.setClock(start);
    game.fireEvent(standin::kJumpPressedEvent);
    game.placeCar({0, 0, 2020});
    game.setClock(finish);
    game.fireEvent(standin::kRigidBodyCollisionEvent);
  };
  // A loaded timer starts off; without this, no run is timed.
  ASSERT_TRUE(game.runCommand(TOGGLE_ON_OFF_COMMAND, {}));
  run(1.0f, 3.5f);
  run(10.0f, 14.0f);
  // The runs took 2.5 s and 4.0 s. The record keeps the smaller one, written as "2.5".
  EXPECT_EQ(testing_support::readFile(RECORD_PATH), "2.5");
  host.unload();
  // Unloading must remove every hook and command the plugin registered.
  EXPECT_EQ(game.registrationCount(host.pluginId()), 0u);

  // The reloaded instance restores the all-time best of 2.5 from the record, while its session
  // best starts empty.
  ASSERT_TRUE(host.load(error)) << error;
  // The run at 20 to 23 adds no chat line, as the expected list shows.
  run(20.0f, 23.0f);  // off after a load: nothing is timed
  ASSERT_TRUE(game.runCommand(TOGGLE_ON_OFF_COMMAND, {}));
  // 2.0 s beats both the all-time best and the empty session best, so both show 2.000 s and the
  // record becomes "2".
  run(30.0f, 32.0f);
  // Closing the module unloads the plugin first, which produces the final "Skydash Unloaded".
  host.closeModule();

  std::vector<std::string> chat;
  for (const auto& message : game.chat()) {
    EXPECT_EQ(message.sender, "CORVANE");
    chat.push_back(message.text);
  }
  EXPECT_EQ(chat,
            (std::vector<std::string>{
                "Skydash Loaded", "Skydash On", "Skydash Started...hurry!",
                "Time to ceiling: 2.500 s. Best time (Session): 2.500 s. All Time Best: 2.500 s",
                "Skydash Started...hurry!",
                "Time to ceiling: 4.000 s. Best time (Session): 2.500 s. All Time Best: 2.500 s",
                "Skydash Unloaded", "Skydash Loaded", "Skydash On", "Skydash Started...hurry!",
                "Time to ceiling: 2.000 s. Best time (Session): 2.000 s. All Time Best: 2.000 s",
                "Skydash Unloaded"}));
  EXPECT_EQ(testing_support::readFile(RECORD_PATH), "2");
}

TEST(ModuleEndToEnd, LoadsFromAPathWithSpacesAndNonAsciiCharacters) {
  ScopedWorkDir dir;
  // Spaces and non-ASCII characters are used in both the folder and the file name, so the platform
  // loader must get the path in full.
  const std::filesystem::path folder = dir.path() / u8"plugins dir \u00fc\u00df";
  std::filesystem::create_directories(folder);
  const std::filesystem::path copy =
      folder / (std::u8string(u8"Sky dash m\u00f6dul\u00e9") + modulePath().extension().u8string());
  std::filesystem::copy_file(modulePath(), copy);

  standin::SimGame game;
  PluginHost host(game);
  std::string error;
  ASSERT_TRUE(host.openModule(copy, error)) << error;
  ASSERT_TRUE(host.load(error)) << error;
  ASSERT_TRUE(game.runCommand(TOGGLE_ON_OFF_COMMAND, {}));
  host.closeModule();
  std::vector<std::string> chat;
  for (const auto& message : game.chat()) {
    chat.push_back(message.text);
  }
  EXPECT_EQ(chat, (std::vector<std::string>{"Skydash Loaded", "Skydash On", "Skydash Unloaded"}));
}

}  // namespace
