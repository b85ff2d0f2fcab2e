// Ividrack_ctrl as a host drives it: every method by name, by dispatch id and through the
// virtual table, before and after the control has its window; the range checks of the index
// arguments; the address-free IDispatch forms of the methods that take buffers and lists.
#include <filesystem>
#include <functional>
#include <string>

#include "tests/videoctrl/automation/vidrack_library.h"

namespace {

// CheckMethod and StopBackup preload result variables with this value, so a value that comes back
// unchanged shows the method left the variable alone. Through IDispatch the same case is expected
// to read as 0 instead.
constexpr LONG kUnwritten = 0x7E57;   // what the caller's variable holds before a vtable call
// Only the result's value is skipped for such rows. The HRESULT and the VT_I4 type are still
// checked on every path.
constexpr LONG kAnyResult = INT32_MIN;  // snapshots: their results belong to the snapshot tests

// One row per dispatch method, in dispatch id order. If `args` and `vtable` are both null, the row
// is the snapshot, which CheckEveryMethod routes to CheckSnapshotReachable. Both callables take
// the backup folder, so the IDispatch and vtable forms of a start get the same path.
struct MethodCase {
  const char* name;
  DISPID id;
  std::function<std::vector<com::Variant>(const std::string& folder)> args;
  std::function<HRESULT(Ividrack_ctrl*, const std::string& folder, LONG*)> vtable;
  LONG before;  // result without the window; kUnwritten: the method does not write it
  LONG after;   // with the window (the rows run in order, so earlier rows set the state)
  // Set only for the two backup starts. A second start while one runs answers -1 (see
  // BackupStartsOnceAndItsSettingsNeedIt), so CheckMethod stops the backup after each of its three
  // calls.
  bool stops_backup = false;
};

std::vector<com::Variant> Args(std::initializer_list<com::Variant> args) { return {args}; }

// Only the first five bytes are set; the other 59 are zero. The rows pass 64 as the size, exactly
// the array's length. FrameSizesBeyondTheArrayAreRefused shows that 65 with a 64-byte array is
// refused.
const BYTE kFrame[64] = {0, 0, 0, 1, 0x41};
// The vtable form of the vx_initscreenposition row reads these four longs. They match the
// Longs({3, 2, 1, 0}) given through IDispatch, so every path sets the same maps.
const LONG kScreenOrder[4] = {3, 2, 1, 0};
// Sixteen slots: the two names given, then null pointers. It mirrors the two-name string list in
// the IDispatch form of vx_startlocalavibackup.
const char16_t* const kCameraNames[16] = {u"Gate", u"Yard"};
// Backups in these rows run from kTime to kTime + 60.
constexpr LONG kTime = 1700000000;

// Built anew on every CheckEveryMethod call. The `after` values depend on row order. For example,
// vx_getsplitmode reads 4 because row 1 set split mode 4. vx_getdraganddropposition(0) reads 3
// because row 22 had just set the order {3, 2, 1, 0}.
std::vector<MethodCase> MethodTable() {
  // The folder argument is ignored by the rows that do not need a path.
  auto no_args = [](const std::string&) { return std::vector<com::Variant>{}; };
  // `one` and `two` capture their values and return the per-row argument builders.
  auto one = [](LONG a) { return [a](const std::string&) { return Args({L(a)}); }; };
  auto two = [](LONG a, LONG b) { return [a, b](const std::string&) { return Args({L(a), L(b)}); }; };
  using C = Ividrack_ctrl;
  using F = const std::string&;
  // Most rows expect -1 before the window. vx_getips, vx_setstreamdata, vx_setvolume,
  // vx_setstreamdatabuffermode and the backup start and stop rows expect 0 even then.
  return {
      {"vx_setsplitmode", 1, two(0, 4), [](C* c, F, LONG* r) { return c->vx_setsplitmode(0, 4, r); }, -1, 1},
      {"vx_getsplitmode", 2, no_args, [](C* c, F, LONG* r) { return c->vx_getsplitmode(r); }, -1, 4},
      {"vx_getselectpos", 3, no_args, [](C* c, F, LONG* r) { return c->vx_getselectpos(r); }, -1, 0},
      {"vx_paint", 4, no_args, [](C* c, F, LONG* r) { return c->vx_paint(r); }, kUnwritten, kUnwritten},
      {"vx_setsplitchannel", 5, [](F) { return Args({L(0), L(2), L(5), L(1)}); },
       [](C* c, F, LONG* r) { return c->vx_setsplitchannel(0, 2, 5, 1, r); }, -1, 0},
      {"vx_getfirstdrawpos", 6, no_args, [](C* c, F, LONG* r) { return c->vx_getfirstdrawpos(r); }, -1, 0},
      {"vx_initdraganddroppos", 7, no_args, [](C* c, F, LONG* r) { return c->vx_initdraganddroppos(r); }, -1, 0},
      {"vx_setdecodingframelimit", 8, two(1, 30),
       [](C* c, F, LONG* r) { return c->vx_setdecodingframelimit(1, 30, r); }, -1, 0},
      {"vx_screenclear", 9, no_args, [](C* c, F, LONG* r) { return c->vx_screenclear(r); }, -1, 0},
      {"vx_showosdalarm", 10, one(1), [](C* c, F, LONG* r) { return c->vx_showosdalarm(1, r); }, -1, 0},
      {"vx_showosdmotion", 11, one(1), [](C* c, F, LONG* r) { return c->vx_showosdmotion(1, r); }, -1, 0},
      {"vx_showosdsensor", 12, one(0), [](C* c, F, LONG* r) { return c->vx_showosdsensor(0, r); }, -1, 0},
      {"vx_showosdrecord", 13, one(1), [](C* c, F, LONG* r) { return c->vx_showosdrecord(1, r); }, -1, 0},
      {"vx_showosdchannelname", 14, one(1), [](C* c, F, LONG* r) { return c->vx_showosdchannelname(1, r); }, -1, 0},
      {"vx_showcoverimage", 15, one(0), [](C* c, F, LONG* r) { return c->vx_showcoverimage(0, r); }, -1, 0},
      {"vx_showvideolossimage", 16, one(1), [](C* c, F, LONG* r) { return c->vx_showvideolossimage(1, r); }, -1,
       0},
      {"vx_settimeformat", 17, one(2), [](C* c, F, LONG* r) { return c->vx_settimeformat(2, r); }, -1, 0},
      {"vx_getrealposition", 18, one(2), [](C* c, F, LONG* r) { return c->vx_getrealposition(2, r); }, -1, 2},
      {"vx_getdecposition", 19, one(3), [](C* c, F, LONG* r) { return c->vx_getdecposition(3, r); }, -1, 3},
      {"vx_setdisplaychannelname", 20, [](F) { return Args({L(1), Text("Gate")}); },
       [](C* c, F, LONG* r) {
         // The Bstr lives until the call returns, so the pointer from get() stays valid for it.
         com::Bstr name(u"Gate");
         return c->vx_setdisplaychannelname(1, name.get(), r);
       },
       -1, 0},
      {"vx_setselectpos", 21, one(2), [](C* c, F, LONG* r) { return c->vx_setselectpos(2, r); }, -1, kUnwritten},
      {"vx_initscreenposition", 22, [](F) { return Args({Longs({3, 2, 1, 0})}); },
       [](C* c, F, LONG* r) { return c->vx_initscreenposition(kScreenOrder, r); }, -1, 0},
      {"vx_capture", 23, [](F) { return Args({Text(""), L(0), L(0)}); },
       [](C* c, F, LONG* r) { return c->vx_capture(nullptr, 0, 0, r); }, -1, kAnyResult},
      {"vx_getdraganddropposition", 24, one(0), [](C* c, F, LONG* r) { return c->vx_getdraganddropposition(0, r); },
       -1, 3},
      {"vx_getips", 25, no_args, [](C* c, F, LONG* r) { return c->vx_getips(r); }, 0, 0},
      {"vx_showosdresolution", 26, one(1), [](C* c, F, LONG* r) { return c->vx_showosdresolution(1, r); }, -1, 0},
      {"vx_setoemlogo", 27, two(2, 1), [](C* c, F, LONG* r) { return c->vx_setoemlogo(2, 1, r); }, kUnwritten,
       kUnwritten},
      {"vx_setstreamdata", 28,
       [](F) { return Args({L(3), L(kTime), L(0), L(0), L(0), L(64), Bytes({std::begin(kFrame), std::end(kFrame)})}); },
       [](C* c, F, LONG* r) { return c->vx_setstreamdata(3, kTime, 0, 0, 0, 64, kFrame, r); }, 0, 0},
      {"vx_setmaxsplitmode", 29, one(16), [](C* c, F, LONG* r) { return c->vx_setmaxsplitmode(16, r); }, -1, 0},
      {"vx_getsnapshot", 30, nullptr, nullptr, -1, kAnyResult},  // its own rows below
      {"vx_setvolume", 31, one(7), [](C* c, F, LONG* r) { return c->vx_setvolume(7, r); }, 0, 0},
      {"vx_startlocalavibackup", 32,
       [](F folder) {
         // The argument order matches the vtable call below: start, end, folder, names, then the
         // two longs.
         return Args({L(kTime), L(kTime + 60), Text(folder.c_str()), Strings({u"Gate", u"Yard"}), L(-1), L(2)});
       },
       [](C* c, F folder, LONG* r) {
         // The path string is owned here for the length of the call.
         com::Bstr path(folder.c_str());
         return c->vx_startlocalavibackup(kTime, kTime + 60, path.get(), kCameraNames, -1, 2, r);
       },
       0, 0, true},
      {"vx_setlocalavibackupdata", 33,
       [](F) { return Args({L(0), L(kTime), L(0), Bytes({std::begin(kFrame), std::end(kFrame)}), L(64), L(0), L(1)}); },
       [](C* c, F, LONG* r) { return c->vx_setlocalavibackupdata(0, kTime, 0, kFrame, 64, 0, 1, r); }, -1, -1},
      {"vx_stoplocalavibackup", 34, no_args, [](C* c, F, LONG* r) { return c->vx_stoplocalavibackup(r); }, 0, 0},
      {"vx_startlocalavibackup_decode", 35, [](F folder) { return Args({L(kTime), L(kTime + 60), Text(folder.c_str()), L(0)}); },
       [](C* c, F folder, LONG* r) {
         // As in the vx_startlocalavibackup row, the Bstr outlives the call.
         com::Bstr path(folder.c_str());
         return c->vx_startlocalavibackup_decode(kTime, kTime + 60, path.get(), 0, r);
       },
       0, 0, true},
      {"vx_useavibackupfilename", 36, one(1), [](C* c, F, LONG* r) { return c->vx_useavibackupfilename(1, r); }, -1,
       -1},
      {"vx_usesmi", 37, two(1, 0), [](C* c, F, LONG* r) { return c->vx_usesmi(1, 0, r); }, -1, -1},
      {"vx_setstreamdatabuffermode", 38, one(1),
       [](C* c, F, LONG* r) { return c->vx_setstreamdatabuffermode(1, r); }, 0, 0},
      {"vx_setnodata", 39, two(0, 1), [](C* c, F, LONG* r) { return c->vx_setnodata(0, 1, r); }, -1, 0},
      {"vx_showosdnodata", 40, one(1), [](C* c, F, LONG* r) { return c->vx_showosdnodata(1, r); }, -1, 0},
      {"vx_setflipmirror", 41, [](F) { return Args({L(0), L(1), L(0)}); },
       [](C* c, F, LONG* r) { return c->vx_setflipmirror(0, 1, 0, r); }, -1, 0},
      // Split mode 4 with the screen order {3, 2, 1, 0}: the top left quarter shows tile 3.
      {"zel_getpositionofchannel", 42, two(5, 5),
       [](C* c, F, LONG* r) { return c->zel_getpositionofchannel(5, 5, r); }, -1, 3},
  };
}

// The virtual-table-only methods, after the 42.
struct VtableOnlyCase {
  const char* name;
  std::function<HRESULT(Ividrack_ctrl*, LONG*)> call;
  // The `after` of vx_getsplitchannel is the source that the vx_setsplitchannel row (0, 2, 5, 1)
  // mapped to tile 0, which reads back as 0x20005.
  LONG before;
  LONG after;
};

// Runs after MethodTable in each pass, so its `after` values rest on the state the 42 rows left
// behind.
std::vector<VtableOnlyCase> VtableOnlyTable() {
  return {
      {"vx_getsplitchannel", [](Ividrack_ctrl* c, LONG* r) { return c->vx_getsplitchannel(0, r); }, -1, 0x20005},
      {"vx_setalladapters", [](Ividrack_ctrl* c, LONG* r) { return c->vx_setalladapters(0, r); }, -1, 0},
      {"vx_checkready", [](Ividrack_ctrl* c, LONG* r) { return c->vx_checkready(123, r); }, -1, 0},
  };
}

// The fixture uses dispatch_, control_, root_, Activate and Call from VidrackHostTest.
class VidrackAutomationTest : public VidrackHostTest {
 protected:
  void SetUp() override {
    VidrackHostTest::SetUp();
    // The backup rows need this folder to exist before any start.
    folder_ = root_ + "/backup";
    std::filesystem::create_directories(folder_);
  }

  // Checks one row three ways: its name must map to its dispatch id, then it is invoked by name,
  // by id and through the vtable. Every path must give the same expected result.
  void CheckMethod(const MethodCase& m, bool windowed) {
    SCOPED_TRACE(std::string(m.name) + (windowed ? " with the window" : " without the window"));
    const LONG expected = windowed ? m.after : m.before;
    // The dispatch id behind the name.
    std::u16string wide(m.name, m.name + std::char_traits<char>::length(m.name));
    LPOLESTR names[] = {wide.data()};
    DISPID id = 0;
    // A fatal failure here returns from CheckMethod alone; the rest of the table still runs.
    ASSERT_EQ(dispatch_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
    EXPECT_EQ(id, m.id);

    // Built once and reused for both the by-name and the by-id invocation.
    const std::vector<com::Variant> args = m.args(folder_);
    // An unwritten result reads back as 0 through IDispatch: the result starts zero-filled.
    const LONG through_dispatch = expected == kUnwritten ? 0 : expected;
    for (bool by_name : {true, false}) {
      com::Variant result;
      const HRESULT hr = by_name ? com::InvokeByName(dispatch_.get(), m.name, args, &result)
                                 : com::InvokeById(dispatch_.get(), m.id, args, &result);
      EXPECT_EQ(hr, S_OK) << (by_name ? "by name" : "by id");
      EXPECT_EQ(result.vt, VT_I4);
      if (expected != kAnyResult) {
        EXPECT_EQ(result.lVal, through_dispatch) << (by_name ? "by name" : "by id");
      }
      // Frees the way for the next pass's start, which would otherwise be refused.
      if (m.stops_backup) StopBackup();
    }
    LONG result = kUnwritten;
    // The folder lets the vtable callable build the same path the IDispatch arguments carry.
    EXPECT_EQ(m.vtable(control_.get(), folder_, &result), S_OK) << "vtable";
    if (expected != kAnyResult) {
      EXPECT_EQ(result, expected) << "vtable";
    }
    if (m.stops_backup) StopBackup();
  }

  // Dispatch id 30 is invoked with hand-built VARIANTs because the buffer and the three sizes go
  // by reference. Without the window the result must be -1. With it, only the HRESULT and the
  // unchanged array pointer are checked.
  void CheckSnapshotReachable(bool windowed) {
    SCOPED_TRACE(windowed ? "snapshot with the window" : "snapshot without the window");
    // A 16-byte VT_UI1 vector, whatever the picture size.
    SAFEARRAY* buffer = SafeArrayCreateVector(VT_UI1, 0, 16);
    ASSERT_NE(buffer, nullptr);
    LONG width = 0, height = 0, bpp = 0;
    // Eight arguments, matching the vtable call's eight before its result. Slots 1 to 4 point at
    // the buffer and at width, height and bpp.
    VARIANT args[8];
    for (VARIANT& a : args) VariantInit(&a);
    args[0].vt = VT_I4;
    args[1].vt = VT_BYREF | VT_ARRAY | VT_UI1;
    args[1].pparray = &buffer;
    args[2].vt = args[3].vt = args[4].vt = VT_BYREF | VT_I4;
    args[2].plVal = &width;
    args[3].plVal = &height;
    args[4].plVal = &bpp;
    args[5].vt = args[6].vt = args[7].vt = VT_I4;
    com::Variant result;
    // Kept to prove afterwards that the control did not swap in another array.
    SAFEARRAY* const before = buffer;
    const HRESULT hr = com::InvokeById(dispatch_.get(), 30, std::span<const VARIANT>(args), &result);
    EXPECT_TRUE(hr == S_OK || hr == S_FALSE);
    EXPECT_EQ(buffer, before);  // filled in place, never replaced
    if (!windowed) {
      EXPECT_EQ(result.lVal, -1);
    }
    // The array was not replaced, so the test still owns it and frees it here.
    SafeArrayDestroy(buffer);

    // Through the virtual table the caller promises room for the whole picture.
    std::vector<BYTE> pixels(static_cast<size_t>(kSiteRect.right - kSiteRect.left) *
                             (kSiteRect.bottom - kSiteRect.top) * 4);
    LONG direct = kUnwritten;
    const HRESULT vhr = control_->vx_getsnapshot(0, pixels.data(), &width, &height, &bpp, 0, 0, 0, &direct);
    EXPECT_TRUE(vhr == S_OK || vhr == S_FALSE);
    if (!windowed) {
      EXPECT_EQ(direct, -1);
    }
  }

  void StopBackup() {
    LONG result = kUnwritten;
    EXPECT_EQ(control_->vx_stoplocalavibackup(&result), S_OK);
  }

  void CheckEveryMethod(bool windowed) {
    // Rows without a vtable callable are the snapshot; every other row goes through CheckMethod.
    for (const MethodCase& m : MethodTable()) {
      if (m.vtable)
        CheckMethod(m, windowed);
      else
        CheckSnapshotReachable(windowed);
    }
    for (const VtableOnlyCase& v : VtableOnlyTable()) {
      SCOPED_TRACE(v.name);
      LONG result = kUnwritten;
      EXPECT_EQ(v.call(control_.get(), &result), S_OK);
      EXPECT_EQ(result, windowed ? v.after : v.before);
    }
  }

  std::string folder_;
};

TEST_F(VidrackAutomationTest, EveryMethodByNameByIdAndThroughTheVtableBeforeAndAfterTheWindow) {
  // Guards the table against drifting from dispatch ids 1..42.
  ASSERT_EQ(MethodTable().size(), 42u);
  // The unwindowed pass still changes state, since some rows succeed without the window. The
  // windowed pass then runs on top of that state.
  CheckEveryMethod(false);
  ASSERT_NO_FATAL_FAILURE(Activate());
  CheckEveryMethod(true);
}

TEST_F(VidrackAutomationTest, VtableOnlyMethodsAreUnknownToIDispatch) {
  for (const VtableOnlyCase& v : VtableOnlyTable()) {
    std::u16string wide(v.name, v.name + std::char_traits<char>::length(v.name));
    LPOLESTR names[] = {wide.data()};
    DISPID id = 0;
    EXPECT_EQ(dispatch_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), DISP_E_UNKNOWNNAME) << v.name;
  }
  com::Variant result;
  // Dispatch id 43, one past the table, is not a member.
  EXPECT_EQ(com::InvokeById(dispatch_.get(), 43, std::span<const VARIANT>(), &result), DISP_E_MEMBERNOTFOUND);
}

TEST_F(VidrackAutomationTest, IndexArgumentsOutOfRangeAreRefused) {
  ASSERT_NO_FATAL_FAILURE(Activate());
  struct Case {
    const char* name;
    std::vector<LONG> args;
    LONG expected;
  };
  // Each case shows a range by its edges: a frame limit of 1..30 (0 and 31 refused), a second
  // vx_setsplitchannel value of 0..63 and a third of 0..15. Tiles are 0..3 throughout.
  const Case cases[] = {
      // tiles 0..3, checked before they reach a tile's record
      {"vx_setdecodingframelimit", {4, 10}, -1},
      {"vx_setdecodingframelimit", {-1, 10}, -1},
      {"vx_setdecodingframelimit", {0, 0}, -1},
      {"vx_setdecodingframelimit", {0, 31}, -1},
      {"vx_setdecodingframelimit", {3, 1}, 0},
      {"vx_setdisplaychannelname", {4}, -1},  // the name is added below
      {"vx_setnodata", {4, 1}, -1},
      {"vx_setnodata", {-1, 1}, -1},
      {"vx_setnodata", {3, 1}, 0},
      {"vx_setflipmirror", {4, 1, 1}, -1},
      {"vx_setflipmirror", {-2, 1, 1}, -1},
      {"vx_setflipmirror", {3, 1, 1}, 0},
      {"vx_setselectpos", {4}, -1},
      {"vx_setselectpos", {-1}, -1},
      {"vx_getrealposition", {4}, -1},
      {"vx_getrealposition", {-1}, -1},
      {"vx_getdecposition", {4}, -1},
      {"vx_getdraganddropposition", {4}, -1},
      {"vx_getdraganddropposition", {-1}, -1},
      {"vx_setsplitchannel", {4, 0, 0, 1}, -1},
      {"vx_setsplitchannel", {-1, 0, 0, 1}, -1},
      {"vx_setsplitchannel", {0, 64, 0, 1}, -1},
      {"vx_setsplitchannel", {0, -1, 0, 1}, -1},
      {"vx_setsplitchannel", {0, 0, 16, 1}, -1},
      {"vx_setsplitchannel", {0, 63, 15, 1}, 0},
      // the time format is a setting, not an index
      {"vx_settimeformat", {99}, 0},
  };
  for (const Case& c : cases) {
    std::vector<com::Variant> args;
    for (LONG a : c.args) args.emplace_back(a);
    // vx_setdisplaychannelname also takes a name after its tile, so one is appended.
    if (std::string(c.name) == "vx_setdisplaychannelname") args.emplace_back("Gate");
    com::Variant result;
    // A refusal still answers S_OK and reports -1 only through the result.
    ASSERT_EQ(com::InvokeByName(dispatch_.get(), c.name, args, &result), S_OK) << c.name;
    EXPECT_EQ(result.lVal, c.expected) << c.name << " " << testing::PrintToString(c.args);
  }
  // vx_getsplitchannel has no dispatch id, so its range is checked through the vtable.
  LONG result = kUnwritten;
  EXPECT_EQ(control_->vx_getsplitchannel(4, &result), S_OK);
  EXPECT_EQ(result, -1);
  // The variable already holds -1, so this check relies on the second call writing -1 again rather
  // than proving a new write.
  EXPECT_EQ(control_->vx_getsplitchannel(-1, &result), S_OK);
  EXPECT_EQ(result, -1);
}

TEST_F(VidrackAutomationTest, TileSourcesMapUnmapAndPositionMaps) {
  ASSERT_NO_FATAL_FAILURE(Activate());
  auto split_channel = [&](LONG tile) {
    LONG result = kUnwritten;
    EXPECT_EQ(control_->vx_getsplitchannel(tile, &result), S_OK);
    return result;
  };
  // Right after activation no tile has a source.
  for (LONG tile = 0; tile < 4; ++tile) EXPECT_EQ(split_channel(tile), -1);  // unmapped
  EXPECT_EQ(Call("vx_setsplitchannel", {L(0), L(2), L(5), L(1)}), 0);
  EXPECT_EQ(split_channel(0), 0x20005);
  EXPECT_EQ(Call("vx_setsplitchannel", {L(2), L(2), L(5), L(1)}), 0);  // a second tile on the same source
  EXPECT_EQ(split_channel(2), 0x20005);
  // Unmapping tile 0 leaves tile 2, which shares the same source, mapped.
  EXPECT_EQ(Call("vx_setsplitchannel", {L(0), L(2), L(5), L(0)}), 0);  // unmap
  EXPECT_EQ(split_channel(0), -1);
  EXPECT_EQ(split_channel(2), 0x20005);
  EXPECT_EQ(Call("vx_setsplitchannel", {L(1), L(1), L(4), L(7)}), 0);  // any onoff but 1 unmaps
  EXPECT_EQ(split_channel(1), -1);

  struct Order {
    std::vector<LONG> values;
    LONG expected;
  };
  // {3,2,1,0} sets both maps and the first drawn tile; a repeated or out-of-range value is
  // refused and changes no map; other lengths are refused.
  const Order orders[] = {{{3, 2, 1, 0}, 0}, {{0, 1, 1, 2}, -1}, {{0, 1, 2, 4}, -1}, {{0, 1, 2}, -1},
                          {{0, 1, 2, 3, 0}, -1}};
  // Only the first order is accepted. Every later order is refused, so the maps stay reversed:
  // position 0 reads 3, position 3 reads 0.
  for (const Order& o : orders) {
    SCOPED_TRACE(testing::PrintToString(o.values));
    EXPECT_EQ(Call("vx_initscreenposition", {Longs(o.values)}), o.expected);
    for (LONG pos = 0; pos < 4; ++pos) {
      EXPECT_EQ(Call("vx_getdraganddropposition", {L(pos)}), 3 - pos);
      EXPECT_EQ(Call("vx_getrealposition", {L(pos)}), 3 - pos);
      EXPECT_EQ(Call("vx_getdecposition", {L(pos)}), 3 - pos);
    }
    EXPECT_EQ(Call("vx_getfirstdrawpos", {}), 3);
  }
  // Through the virtual table: four longs at an address.
  const LONG identity[4] = {0, 1, 2, 3};
  LONG result = kUnwritten;
  EXPECT_EQ(control_->vx_initscreenposition(identity, &result), S_OK);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Call("vx_getfirstdrawpos", {}), 0);
  // A null array is refused through the result (-1), while the call itself answers S_OK.
  EXPECT_EQ(control_->vx_initscreenposition(nullptr, &result), S_OK);
  EXPECT_EQ(result, -1);
  // A byte array where numbers are declared does not convert.
  com::Variant wrong;
  // A type mismatch fails the invocation itself rather than answering -1.
  const std::vector<com::Variant> bytes = {Bytes({0, 1, 2, 3})};
  EXPECT_EQ(com::InvokeByName(dispatch_.get(), "vx_initscreenposition", bytes, &wrong), DISP_E_TYPEMISMATCH);
}

TEST_F(VidrackAutomationTest, FrameSizesBeyondTheArrayAreRefused) {
  struct Case {
    LONG size;
    size_t array_bytes;
    LONG expected;
  };
  // Size equal to the array is taken. One byte more, a huge size, a negative size or an empty
  // array is refused.
  const Case cases[] = {{64, 64, 0}, {65, 64, -1}, {0x7FFFFFFF, 8, -1}, {-1, 64, -1}, {10, 0, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // The filler fills the bytes past the copied frame head. Arrays shorter than five bytes keep
    // only the filler.
    std::vector<BYTE> bytes(c.array_bytes, 0x5A);
    if (bytes.size() >= 5) std::copy(kFrame, kFrame + 5, bytes.begin());
    EXPECT_EQ(Call("vx_setstreamdata", {L(1), L(kTime), L(0), L(0), L(0), L(c.size), Bytes(bytes)}), c.expected);
    // The same sizes get the same answers when the fourth argument is 1.
    EXPECT_EQ(Call("vx_setstreamdata", {L(1), L(kTime), L(0), L(1), L(0), L(c.size), Bytes(bytes)}), c.expected)
        << "audio";
  }
  // A backup's frames are bounded the same way.
  ASSERT_EQ(Call("vx_startlocalavibackup_decode", {L(kTime), L(kTime + 60), Text((root_ + "/b").c_str()), L(0)}), 0);
  // Four bytes with a declared size of 5 are refused; a size of 4 is taken.
  EXPECT_EQ(Call("vx_setlocalavibackupdata", {L(0), L(kTime), L(0), Bytes({0, 0, 0, 1}), L(5), L(0), L(1)}), -1);
  EXPECT_EQ(Call("vx_setlocalavibackupdata", {L(0), L(kTime), L(0), Bytes({0, 0, 0, 1}), L(4), L(0), L(0)}), 0);
  // Channels 0..15 only.
  EXPECT_EQ(Call("vx_setlocalavibackupdata", {L(16), L(kTime), L(0), Bytes({0, 0, 0, 1}), L(4), L(0), L(0)}), -1);
  EXPECT_EQ(Call("vx_setlocalavibackupdata", {L(-1), L(kTime), L(0), Bytes({0, 0, 0, 1}), L(4), L(0), L(0)}), -1);
  EXPECT_EQ(Call("vx_stoplocalavibackup", {}), 0);
}

TEST_F(VidrackAutomationTest, BackupStartsOnceAndItsSettingsNeedIt) {
  const std::string folder = root_ + "/backup";
  // Backup settings are refused while no backup runs.
  EXPECT_EQ(Call("vx_useavibackupfilename", {L(1)}), -1);
  EXPECT_EQ(Call("vx_stoplocalavibackup", {}), 0);  // none runs: still 0
  ASSERT_EQ(Call("vx_startlocalavibackup", {L(kTime), L(kTime + 9), Text(folder.c_str()),
                                            Strings({u"Gate"}), L(-1), L(1)}),
            0);
  // Any start while one runs is refused, whatever its arguments.
  EXPECT_EQ(Call("vx_startlocalavibackup", {L(kTime), L(kTime + 9), Text(folder.c_str()), Strings({}), L(-1), L(1)}),
            -1);
  EXPECT_EQ(Call("vx_startlocalavibackup_decode", {L(kTime), L(kTime + 9), Text(folder.c_str()), L(0)}), -1);
  EXPECT_EQ(Call("vx_useavibackupfilename", {L(0)}), 0);
  EXPECT_EQ(Call("vx_usesmi", {L(0), L(1)}), 0);
  EXPECT_EQ(Call("vx_stoplocalavibackup", {}), 0);
  // Once stopped, the settings are refused again.
  EXPECT_EQ(Call("vx_usesmi", {L(0), L(1)}), -1);
  // A string list is required where the names are declared.
  com::Variant result;
  // Longs in the names slot fail with DISP_E_TYPEMISMATCH instead of reaching the method.
  const std::vector<com::Variant> wrong = {L(kTime), L(kTime), Text(folder.c_str()), Longs({1}), L(-1), L(1)};
  EXPECT_EQ(com::InvokeByName(dispatch_.get(), "vx_startlocalavibackup", wrong, &result), DISP_E_TYPEMISMATCH);
}

TEST_F(VidrackAutomationTest, SelectPosWritesOnlyOnFailure) {
  ASSERT_NO_FATAL_FAILURE(Activate());
  LONG result = kUnwritten;
  // On success the variable keeps kUnwritten, and the selected position becomes 2.
  EXPECT_EQ(control_->vx_setselectpos(2, &result), S_OK);
  EXPECT_EQ(result, kUnwritten);
  EXPECT_EQ(Call("vx_getselectpos", {}), 2);
  // The variable still holds kUnwritten, so the -1 proves this refusal wrote it; position 2 is
  // kept.
  EXPECT_EQ(control_->vx_setselectpos(4, &result), S_OK);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(Call("vx_getselectpos", {}), 2);
  // The result the method does not write reads back as 0 through IDispatch.
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_I4;
  arg.lVal = 1;
  com::Variant out;
  // The raw VARIANT span form of InvokeByName, with a single VT_I4 argument.
  EXPECT_EQ(com::InvokeByName(dispatch_.get(), "vx_setselectpos", std::span<const VARIANT>(&arg, 1), &out), S_OK);
  EXPECT_EQ(out.vt, VT_I4);
  EXPECT_EQ(out.lVal, 0);
}

TEST_F(VidrackAutomationTest, SplitModesThroughTheMaximum) {
  ASSERT_NO_FATAL_FAILURE(Activate());
  // Each test starts a new fixture, so this 16 is the split mode right after activation.
  EXPECT_EQ(Call("vx_getsplitmode", {}), 16);
  // A successful vx_setsplitmode answers 1, not 0.
  EXPECT_EQ(Call("vx_setsplitmode", {L(0), L(9)}), 1);
  EXPECT_EQ(Call("vx_getsplitmode", {}), 9);
  EXPECT_EQ(Call("vx_setsplitmode", {L(0), L(5)}), -1);  // not a split mode
  EXPECT_EQ(Call("vx_setmaxsplitmode", {L(4)}), 0);       // the current mode is larger: it follows
  EXPECT_EQ(Call("vx_getsplitmode", {}), 4);
  // Mode 9 was accepted before, but the maximum is now 4.
  EXPECT_EQ(Call("vx_setsplitmode", {L(0), L(9)}), -1);  // beyond the maximum
}

}  // namespace
