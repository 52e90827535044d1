/*
 * Builds small binary table files in memory, loads them through LocalModel subclasses, and checks
 * the records, key list, map and log lines that result. A file is a four-byte big-endian count
 * followed by the records, each led by two bytes that the record's own ReadImpl does not read.
 * Bytes writes such a file, the fixture's Use puts it in the global g_asset, and Serve hands that
 * asset to whichever table asks, so Use has to come before the Create or Reload meant to read it.
 * The asset, the log and the static switches in the helper tables outlive a single load, which is
 * why tests reset or clear them between steps.
 */
#include "shell/tables/local_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include <filesystem>
#include <fstream>

#include "engine/prefs/player_prefs.h"
#include "shell/resources/resource_manager.h"
#include "engine/testing/engine_test_support.h"

namespace {

using engine::LogLevel;
using TableTool::LocalBean;
using TableTool::LocalModel;

// Big-endian table bytes built by hand.
struct Bytes {
  std::vector<uint8_t> b;
  Bytes& u8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  // The cast to the unsigned type of the same width keeps the two's complement bits, so i16(-2) is
  // written as FF FE and i32(-3) as FF FF FF FD.
  Bytes& i16(int16_t v) { return be(static_cast<uint16_t>(v), 2); }
  Bytes& i32(int32_t v) { return be(static_cast<uint32_t>(v), 4); }
  Bytes& i64(int64_t v) { return be(static_cast<uint64_t>(v), 8); }
  Bytes& f32(float v) {
    uint32_t u;
    // Copying the bits keeps the sign of a zero and the sign of a NaN, which later tests depend
    // on; a numeric conversion to an integer would lose both.
    std::memcpy(&u, &v, 4);
    return be(u, 4);
  }
  Bytes& f64(double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    return be(u, 8);
  }
  // The length in front of a text counts its own two bytes: "abc" is written as 00 05 61 62 63 and
  // an empty text as 00 02. The sum has to fit in 16 signed bits, so a text can be at most 32765
  // bytes long.
  Bytes& str(const std::string& s) {
    i16(static_cast<int16_t>(s.size() + 2));
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  // Puts bytes in unchanged, for fields that str and the number writers cannot produce, such as a
  // text that is not valid UTF-8 or a file shorter than its count.
  Bytes& raw(std::initializer_list<uint8_t> v) {
    b.insert(b.end(), v);
    return *this;
  }
  // Writes the low n bytes of v, highest first. With v = 258 and n = 2 the shifts are 8 and 0,
  // giving 01 02.
  Bytes& be(uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
};

// Thrown by a record's reader: not a std::exception, so the load does not catch it.
struct NotAStdError {};
// It is negative as well, but ReadImpl tests for it before the sign check, so a record with this
// id throws and is not merely rejected.
constexpr int32_t kThrowsNotAStdError = -999;

// id, name (string), then a record kind chosen by the test.
struct Item : LocalBean {
  int32_t id = 0;
  std::string name;
  // Both fields are read before the id is judged, so a rejected record has still been consumed in
  // full. The three outcomes used by the tests are accepted (true), rejected (false) and thrown.
  bool ReadImpl() override {
    id = readInt();
    name = readLocalString();
    if (id == kThrowsNotAStdError) throw NotAStdError{};
    return id >= 0;  // a negative id is rejected
  }
};

// The table file the loader serves, and the last path it was asked for.
std::shared_ptr<engine::TextAsset> g_asset;
std::string& last_path() {
  static std::string p;
  return p;
}
// The path only gets recorded; the same asset is returned for any of them. With no asset set the
// result is an empty Ref, which is how the tests play a missing file.
engine::Ref<engine::TextAsset> Serve(const std::string& path) {
  last_path() = path;
  return g_asset ? engine::Ref<engine::TextAsset>(g_asset) : engine::Ref<engine::TextAsset>();
}

class ItemTable : public LocalModel<Item, int32_t> {
 public:
  // A table built this way is filled by Create, using Serve. The constructor taking a file name
  // gives no loader, and Create then leaves the table empty.
  ItemTable() : LocalModel(&Serve) {}
  explicit ItemTable(const std::string& file) : LocalModel(file) {}
  std::string Filename() const override { return "Items"; }
  int32_t GetBeanKey(const Item& bean) const override { return bean.id; }
  bool Reload() {
    Initialise(false);
    return last_result;
  }
  using LocalModel::ReadFromFile;
  // The using line above makes ReadFromFile callable from the tests, so they can run the reading
  // alone, without the arranging of keys and map that Create and Initialise also do.
  bool last_result = false;
};

// The list read as a reader does (a change through GetAllBeans() makes the map hold its own).
template <class Table>
const auto& Beans(const Table& t) {
  return t.GetAllBeans();
}

class TablesTest : public engine::test_support::EngineTest {
 protected:
  // The asset is a global, so without this the next test would start with the file of the one
  // before.
  void TearDown() override {
    g_asset.reset();
    EngineTest::TearDown();
  }
  // The bytes are placed in a new asset, so a table loaded earlier keeps its records until it is
  // told to read again.
  void Use(const Bytes& bytes) { g_asset = std::make_shared<engine::TextAsset>(bytes.b); }
  std::shared_ptr<ItemTable> Load(const Bytes& bytes) {
    Use(bytes);
    return LocalModel<Item, int32_t>::Create<ItemTable>();
  }
  // Takes the table as const on purpose: that picks the const GetAllBeans, and looking at the ids
  // does not change how the map holds its records.
  std::vector<int32_t> Ids(const LocalModel<Item, int32_t>& t) {
    std::vector<int32_t> ids;
    for (auto& b : t.GetAllBeans()) ids.push_back(b->id);
    return ids;
  }
};

TEST_F(TablesTest, SmallFilesAndCounts) {
  auto empty = Load(Bytes().i32(0));
  EXPECT_TRUE(Beans(*empty).empty());
  EXPECT_EQ(last_path(), "ExcelData/Items");
  EXPECT_TRUE(log().Entries().empty());

  // Three bytes are too few for the four-byte count. Reading fails, yet no error line is expected,
  // unlike a file that breaks off inside a record.
  Use(Bytes().raw({0, 0, 0}));
  auto t = LocalModel<Item, int32_t>::Create<ItemTable>();
  EXPECT_FALSE(t->ReadFromFile(false));
  EXPECT_TRUE(log().Entries().empty());

  // A negative count reads nothing and succeeds.
  Use(Bytes().i32(-3).raw({1, 2}));
  EXPECT_TRUE(t->ReadFromFile(false));
}

// The entry is overwritten rather than deleted: after the load the key must still exist but no
// longer give the old text. Its name is the table's Filename with ".bytes" added.
TEST_F(TablesTest, LoadClearsTheTablesPreferenceEntry) {
  engine::PlayerPrefs::SetString("Items.bytes", "old");
  Load(Bytes().i32(0));
  EXPECT_TRUE(engine::PlayerPrefs::HasKey("Items.bytes"));
  EXPECT_EQ(engine::PlayerPrefs::GetString("Items.bytes", "x"), "");
}

TEST_F(TablesTest, BrokenSecondRecordKeepsTheFirstWithBothErrorLines) {
  // The count promises two records but only one follows. The file is 4 + 2 + 4 + 5 = 15 bytes
  // long, so the expected lines begin with "readFromBytes:0-15-" and "Items(1-2-15):".
  Bytes bytes = Bytes().i32(2).i16(0).i32(7).str("abc");
  const size_t size = bytes.b.size();
  auto t = Load(bytes);
  EXPECT_EQ(Ids(*t), std::vector<int32_t>{7});
  EXPECT_EQ(Beans(*t)[0]->name, "abc");
  ASSERT_NE(t->GetBeanById(7), nullptr);
  auto lines = log().Entries();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, LogLevel::Error);
  // Calling rfind with position 0 and comparing with 0 is a "starts with" test. The rest of the
  // line is left open and printed on failure.
  EXPECT_EQ(lines[0].text.rfind("readFromBytes:0-" + std::to_string(size) + "-", 0), 0u) << lines[0].text;
  EXPECT_EQ(lines[1].text.rfind("Items(1-2-" + std::to_string(size) + "):", 0), 0u) << lines[1].text;
}

// Without a loader the table comes through the resource manager (packaged resources here).
class PackagedItems : public LocalModel<Item, int32_t> {
 public:
  std::string Filename() const override { return "Items"; }
  int32_t GetBeanKey(const Item& bean) const override { return bean.id; }
};

TEST_F(TablesTest, ResourceManagerIsTheDefaultLoader) {
  ResourceManager::ResetState();
  ResourceManager::RegisterLocator({});
  const Bytes file = Bytes().i32(1).i16(0).i32(9).str("packaged");
  std::filesystem::create_directories(engine().settings().resourcesPath / "ExcelData");
  // The stream is a temporary, destroyed at the end of this statement. That flushes and closes the
  // file before Create reads it; a named stream still open here could leave the bytes unwritten.
  std::ofstream(engine().settings().resourcesPath / "ExcelData" / "Items.bytes", std::ios::binary)
      .write(reinterpret_cast<const char*>(file.b.data()), static_cast<std::streamsize>(file.b.size()));
  // The table asks for "ExcelData/Items" without an extension, and the resource manager has to
  // find the "Items.bytes" written above.
  auto t = LocalModel<Item, int32_t>::Create<PackagedItems>();
  ASSERT_EQ(Beans(*t).size(), 1u) << log().All();
  EXPECT_EQ(t->GetBeanById(9)->name, "packaged");
}

// With no file there is no record, no count and no size to report, so the three numbers in the
// table's error line are all 0.
TEST_F(TablesTest, MissingFileLogsZeroes) {
  g_asset.reset();
  auto t = LocalModel<Item, int32_t>::Create<ItemTable>();
  EXPECT_TRUE(Beans(*t).empty());
  EXPECT_TRUE(log().Contains(LogLevel::Error, "Items(0-0-0):")) << log().All();
}

TEST_F(TablesTest, RejectedRecords) {
  // Rejected as the last record: kept, and the load succeeds.
  auto last = Load(Bytes().i32(2).i16(0).i32(1).str("a").i16(0).i32(-1).str("b"));
  // The rejected record is kept in the list even though its reader returned false. Nothing was
  // left unread after it, so the load still counts as a success.
  EXPECT_EQ(Ids(*last), (std::vector<int32_t>{1, -1}));
  EXPECT_TRUE(last->ReadFromFile(false));
  // Rejected with more to follow: kept, the rest is not read and the load fails.
  Bytes middle = Bytes().i32(3).i16(0).i32(1).str("a").i16(0).i32(-1).str("b").i16(0).i32(3).str("c");
  auto t = Load(middle);
  EXPECT_EQ(Ids(*t), (std::vector<int32_t>{1, -1}));
  EXPECT_FALSE(t->ReadFromFile(false));
  // The first number is the zero-based place of the record that stopped the load, not the number
  // of records kept: two are in the list here, but the line says 1. Each record takes 2 + 4 + 3
  // bytes, so the file has 4 + 27 = 31 and the line begins "Items(1-3-31):".
  EXPECT_TRUE(log().Contains(LogLevel::Error, "Items(1-3-" + std::to_string(middle.b.size()) + "):")) << log().All();
}

// Key 5 occurs twice. The map keeps one entry for it, holding the later record but staying at the
// place of the first insertion, so the order is 5, 2. The key list has one entry for each record
// and so shows 5, 2, 5. An unknown key gives null.
TEST_F(TablesTest, DuplicateKeysAndMapOrder) {
  auto t = Load(Bytes().i32(3).i16(0).i32(5).str("first").i16(0).i32(2).str("two").i16(0).i32(5).str("second"));
  EXPECT_EQ(t->GetBeanById(5)->name, "second");
  EXPECT_EQ(t->GetBeanKeyList(), (std::vector<int32_t>{5, 2, 5}));
  std::vector<int32_t> order;
  for (auto& [k, v] : t->GetBeanDic()) order.push_back(k);
  EXPECT_EQ(order, (std::vector<int32_t>{5, 2}));
  EXPECT_EQ(t->GetBeanById(9), nullptr);
}

// A record handed out is shared with its holder. It must survive both the reload, which replaces
// the table's records, and the end of the table itself when the inner scope closes.
TEST_F(TablesTest, RecordsOutliveTheirTableAndReload) {
  std::shared_ptr<Item> kept;
  {
    auto t = Load(Bytes().i32(2).i16(0).i32(1).str("a").i16(0).i32(2).str("bee"));
    kept = t->GetBeanById(2);
    Use(Bytes().i32(1).i16(0).i32(3).str("c"));
    t->Reload();
  }
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->name, "bee");
}

// Initialise has to empty the list, the key list and the map before reading. If the map were left
// as it was, id 1 would still be found after a file that holds only id 3.
TEST_F(TablesTest, ReloadStartsFromFreshCollections) {
  auto t = Load(Bytes().i32(2).i16(0).i32(1).str("a").i16(0).i32(2).str("b"));
  Use(Bytes().i32(1).i16(0).i32(3).str("c"));
  t->Reload();
  EXPECT_EQ(Ids(*t), std::vector<int32_t>{3});
  EXPECT_EQ(t->GetBeanKeyList(), std::vector<int32_t>{3});
  EXPECT_EQ(t->GetBeanDic().Count(), 1u);
  EXPECT_EQ(t->GetBeanById(1), nullptr);
}

// The map names the list's records by their places: it must keep naming the same records when
// the list is read again without the map being emptied, and hold records set into it from outside.
TEST_F(TablesTest, MapEntriesKeepTheirRecordsWhenTheListChanges) {
  auto t = Load(Bytes().i32(3).i16(0).i32(1).str("a").i16(0).i32(2).str("b").i16(0).i32(4).str("d"));
  auto outside = std::make_shared<Item>();
  outside->id = 7;
  outside->name = "outside";
  // Set does not touch the list or the key list. Key 7 goes to the end of the map, after 1, 2 and
  // 4, while replacing the record of key 4 or 7 leaves the entry where it is.
  t->GetBeanDic().Set(7, outside);                            // a new key
  t->GetBeanDic().Set(4, outside);                            // replacing a record of the list
  t->GetBeanDic().Set(7, std::make_shared<Item>(*outside));  // replacing one set from outside
  ASSERT_EQ(t->GetBeanById(4), outside);
  // The second Set for key 7 stored a copy, so the pointer differs from outside while the name is
  // the same. Key 4 still holds the original pointer.
  EXPECT_NE(t->GetBeanById(7), outside);
  EXPECT_EQ(t->GetBeanById(7)->name, "outside");
  EXPECT_EQ(t->GetBeanById(2), Beans(*t)[1]);

  // Read again with one record and no map emptying: the old entries keep their old records.
  Use(Bytes().i32(1).i16(0).i32(3).str("c"));
  EXPECT_TRUE(t->ReadFromFile(false));
  EXPECT_EQ(Ids(*t), std::vector<int32_t>{3});
  // ArrangeBeans adds to what is there. Key 3 lands behind the four old map entries, and the key
  // list grows from 1, 2, 4 to 1, 2, 4, 3; key 7 is missing from it because it was set only in the
  // map.
  t->ArrangeBeans();
  using Entry = std::pair<int32_t, std::string>;
  std::vector<Entry> entries;
  for (auto& [key, bean] : t->GetBeanDic()) entries.push_back({key, bean->name});
  EXPECT_EQ(entries, (std::vector<Entry>{{1, "a"}, {2, "b"}, {4, "outside"}, {7, "outside"}, {3, "c"}}));
  EXPECT_EQ(t->GetBeanById(3), Beans(*t)[0]);
  EXPECT_EQ(t->GetBeanKeyList(), (std::vector<int32_t>{1, 2, 4, 3}));
}

// Changed through GetAllBeans(), the list no longer carries the map's records: the map keeps
// what it held, and a reload maps the new list's records again.
TEST_F(TablesTest, ChangingTheListLeavesTheMapItsRecords) {
  auto t = Load(Bytes().i32(3).i16(0).i32(1).str("a").i16(0).i32(2).str("b").i16(0).i32(4).str("d"));
  // A weak pointer watches the first record without keeping it alive, so the test can tell whether
  // the table still owns it. After the list is cleared the map must be the owner; after the reload
  // nobody is.
  std::weak_ptr<Item> first = Beans(*t)[0];
  auto other = std::make_shared<Item>();
  other->id = 9;
  other->name = "other";
  // The non-const GetAllBeans is called here just once. The reference still names the table's list
  // after the reload below, so the later change to list[1] is made without another call, and the
  // map must keep its own record then as well.
  auto& list = t->GetAllBeans();
  list.erase(list.begin());
  list[0] = other;
  std::reverse(list.begin(), list.end());
  list.clear();
  using Entry = std::pair<int32_t, std::string>;
  auto entries = [&] {
    std::vector<Entry> out;
    for (auto& [key, bean] : t->GetBeanDic()) out.push_back({key, bean->name});
    return out;
  };
  EXPECT_EQ(entries(), (std::vector<Entry>{{1, "a"}, {2, "b"}, {4, "d"}}));
  EXPECT_FALSE(first.expired());
  // A record put into the list by hand is not keyed, so id 9 cannot be found in the map.
  EXPECT_EQ(t->GetBeanById(9), nullptr);

  Use(Bytes().i32(2).i16(0).i32(3).str("c").i16(0).i32(5).str("e"));
  t->Reload();
  EXPECT_TRUE(first.expired());
  EXPECT_EQ(t->GetBeanById(5), list[1]);
  list[1] = other;
  EXPECT_EQ(entries(), (std::vector<Entry>{{3, "c"}, {5, "e"}}));
}

// A key function that fails part way: the records before it are in the map, as a plain walk
// over the records would leave them.
class PickyTable : public LocalModel<Item, int32_t> {
 public:
  // The file name constructor sets no loader, so Serve is assigned by hand. Create then loads
  // nothing, and the test decides when to read and when to arrange.
  explicit PickyTable(const std::string& file) : LocalModel(file) { FuncLoad = &Serve; }
  std::string Filename() const override { return "Picky"; }
  int32_t GetBeanKey(const Item& bean) const override {
    if (bean.id == 70) throw std::runtime_error("no key");
    return bean.id;
  }
  // Reads without arranging, so a key that throws cannot do so here. It fails in the separate
  // ArrangeBeans call, where the test expects it.
  void Load() { ReadFromFile(false); }
};

// Ids 0 to 69 get their keys before id 70 throws, which leaves 70 keys and 70 map entries beside a
// list of 100 records. The exception must not undo the earlier entries.
TEST_F(TablesTest, AFailingKeyLeavesTheEarlierRecordsArranged) {
  Bytes b = Bytes().i32(100);
  for (int32_t id = 0; id < 100; ++id) b.i16(0).i32(id).str("r");
  Use(b);
  auto t = LocalModel<Item, int32_t>::Create<PickyTable>("picky");
  t->Load();
  ASSERT_EQ(Beans(*t).size(), 100u);
  EXPECT_THROW(t->ArrangeBeans(), std::runtime_error);
  ASSERT_EQ(t->GetBeanKeyList().size(), 70u);
  EXPECT_EQ(t->GetBeanDic().Count(), 70u);
  EXPECT_EQ(t->GetBeanById(69), Beans(*t)[69]);
  EXPECT_EQ(t->GetBeanById(70), nullptr);
}

// Keys that fail at one record (`failAt`), in a table that keys its records as they are read
// (it keeps the base ArrangeBeans) and in one with its own ArrangeBeans (keyed in a second pass).
class FailingKeys : public LocalModel<Item, int32_t> {
 public:
  FailingKeys() : LocalModel(&Serve) {}
  std::string Filename() const override { return "Keys"; }
  int32_t GetBeanKey(const Item& bean) const override {
    // Counted before the check, so the call that throws is included: a failure at id 3 with ids
    // starting at 0 gives 4.
    ++keyed;
    if (bean.id == failAt) throw std::runtime_error("no key for " + std::to_string(bean.id));
    return bean.id;
  }
  void Reload() { Initialise(false); }
  // Static, because Create keys the records before the test has a table object to set anything on.
  // INT32_MIN switches the failure off, since no record in these tests has that id. The value
  // stays until it is set again.
  static inline int32_t failAt = INT32_MIN;
  mutable int keyed = 0;
  bool arrangedAfterTheReading = false;
};
class FailingKeysArrangedAfter : public FailingKeys {
 public:
  void ArrangeBeans() override {
    // Looks at the state on entry: records already in the list but no keys and no map entries yet.
    // That can only be true if keying waited for the reading to finish, and it is what the test
    // uses to tell the two ways of loading apart.
    arrangedAfterTheReading = GetBeanKeyList().empty() && GetBeanDic().Count() == 0 && !_BeanList.empty();
    LocalModel::ArrangeBeans();
  }
};

TEST_F(TablesTest, KeysMadeWhileReadingEndAsASecondPassWould) {
  // Ten records: a bad text in the one with id 5, the last cut short.
  Bytes file = Bytes().i32(10);
  for (int32_t id = 0; id < 9; ++id) {
    file.i16(0).i32(id);
    // The length 4 covers itself and the two bytes C0 AF, which are not valid UTF-8. The text
    // becomes empty and an error line is logged, but the record is kept and the following ones are
    // still read.
    if (id == 5) file.raw({0, 4, 0xC0, 0xAF});
    else file.str("r" + std::to_string(id));
  }
  // The tenth record has its two leading bytes and only two of the four bytes of its id.
  file.i16(0).i16(1);
  // Nine records of 10 bytes, 4 bytes for the count and 4 for the broken record make 98, so the
  // line begins "Keys(9-10-98):". Place 9 is the tenth record.
  const std::string tableLine = "Keys(9-10-" + std::to_string(file.b.size()) + "):";

  // The table type appears only as a template parameter, not in an argument, so it cannot be
  // deduced; that is why the calls at the end spell out template operator().
  auto check = [&]<class Table>(const char* kind, bool keyedWhileRead) {
    SCOPED_TRACE(kind);
    Use(file);
    FailingKeys::failAt = INT32_MIN;
    log().Clear();
    auto t = LocalModel<Item, int32_t>::Create<Table>();
    EXPECT_EQ(t->arrangedAfterTheReading, !keyedWhileRead);
    EXPECT_EQ(Ids(*t), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(t->GetBeanKeyList(), Ids(*t));
    EXPECT_EQ(t->GetBeanDic().Count(), 9u);
    EXPECT_EQ(t->GetBeanById(8), Beans(*t)[8]);

    // A key failing at id 3: thrown after the whole reading, with its error lines in order; the
    // records before it keyed and mapped, no key made after it.
    FailingKeys::failAt = 3;
    // Create has already made nine keys with this table, so the counter must start over before the
    // reload is measured.
    t->keyed = 0;
    log().Clear();
    EXPECT_THROW(t->Reload(), std::runtime_error);
    // Keys are tried for ids 0, 1, 2 and 3 and then no more, even though the reading goes on to
    // deliver all nine records.
    EXPECT_EQ(t->keyed, 4);
    EXPECT_EQ(Beans(*t).size(), 9u);
    EXPECT_EQ(t->GetBeanKeyList(), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(t->GetBeanDic().Count(), 3u);
    EXPECT_EQ(t->GetBeanById(2), Beans(*t)[2]);
    EXPECT_EQ(t->GetBeanById(3), nullptr);
    // The order shows that the key's exception waits: first the bad text of id 5, then the record
    // that was cut short, then the table's summary, all logged before the exception reaches the
    // caller.
    const auto lines = log().Entries();
    ASSERT_EQ(lines.size(), 3u) << log().All();
    EXPECT_EQ(lines[0].text.rfind("get string ecode error ", 0), 0u) << lines[0].text;
    EXPECT_EQ(lines[1].text.rfind("readFromBytes:0-", 0), 0u) << lines[1].text;
    EXPECT_EQ(lines[2].text.rfind(tableLine, 0), 0u) << lines[2].text;

    // Failing at the first record, out of Create.
    FailingKeys::failAt = 0;
    // The extra parentheses keep the comma between the template arguments from being taken as a
    // separator of the macro's arguments.
    EXPECT_THROW((LocalModel<Item, int32_t>::Create<Table>()), std::runtime_error);

    // A reader failing with something that is not a std::exception: it goes on to the caller,
    // and no key or map entry is left (the arranging never ran).
    FailingKeys::failAt = INT32_MIN;
    Use(Bytes().i32(3).i16(0).i32(1).str("a").i16(0).i32(kThrowsNotAStdError).str("b").i16(0).i32(2).str("c"));
    EXPECT_THROW(t->Reload(), NotAStdError);
    // Only the record before the throwing one is in the list. Reload had emptied the keys and the
    // map first, so what the earlier loads put there does not show.
    EXPECT_EQ(Ids(*t), std::vector<int32_t>{1});
    EXPECT_TRUE(t->GetBeanKeyList().empty());
    EXPECT_EQ(t->GetBeanDic().Count(), 0u);
  };
  check.template operator()<FailingKeys>("keyed while read", true);
  check.template operator()<FailingKeysArrangedAfter>("keyed after the reading", false);
}

// A large table keyed while it is read has its list and map made on a second thread: every
// outcome must be the one of the same file keyed in a second pass on the reading thread.
TEST_F(TablesTest, LargeTablesEndAsTheyWouldOnOneThread) {
  constexpr int32_t kRecords = 40'000;
  // Ties the record count to the limits of the fill code. If those are raised beyond it, the test
  // stops compiling instead of passing without using the second thread.
  static_assert(kRecords >= TableTool::detail::ListAndMapFill<Item, int32_t>::kMinRecords +
                                 3 * TableTool::detail::ListAndMapFill<Item, int32_t>::kBatch);
  // Records with the ids `idAt(i)`, the file cut `cut` bytes before its end.
  auto file = [](int32_t count, int32_t records, auto idAt, size_t cut = 0) {
    Bytes b = Bytes().i32(count);
    for (int32_t i = 0; i < records; ++i) b.i16(0).i32(idAt(i)).str("r" + std::to_string(i));
    b.b.resize(b.b.size() - cut);
    return b;
  };
  auto same = [](int32_t i) { return i; };
  struct Case {
    const char* name;
    Bytes bytes;
    int32_t failAt = INT32_MIN;  // the id whose key fails
  };
  // The failing places lie well inside the file, apart from the first key and the cut end. With i
  // % 25'000 the ids 0 to 14,999 come twice, so 40,000 records make 40,000 keys but only 25,000
  // map entries.
  const Case cases[] = {
      {"every record", file(kRecords, kRecords, same)},
      {"keys repeated", file(kRecords, kRecords, [](int32_t i) { return i % 25'000; })},
      {"a key failing", file(kRecords, kRecords, same), 20'001},
      {"the first key failing", file(kRecords, kRecords, same), 0},
      {"a record rejected before others", file(kRecords, kRecords, [](int32_t i) { return i == 30'000 ? -1 : i; })},
      {"cut inside a record", file(kRecords, kRecords, same, 3)},
      {"a reader failing with no std::exception", file(kRecords, kRecords, [](int32_t i) { return i == 20'000 ? kThrowsNotAStdError : i; })},
      {"fewer records than counted", file(kRecords, kRecords / 2, same)},
  };
  // Holds everything a caller can observe after a load in a form that two different tables can be
  // compared by. Record addresses differ between tables, so the map is stored as places in the
  // list.
  struct Outcome {
    std::string thrown;
    std::vector<int32_t> ids, keys;
    std::vector<std::pair<int32_t, size_t>> map;  // key -> place of its record in the list
    std::vector<std::string> lines;
    bool operator==(const Outcome&) const = default;
  };
  auto load = [&]<class Table>(const Case& c) {
    // The table is first made from one good record. If the file under test were loaded by Create,
    // an exception would leave no table to inspect; thrown from Reload, it leaves t and its
    // partial contents.
    Use(Bytes().i32(1).i16(0).i32(1).str("a"));
    FailingKeys::failAt = INT32_MIN;
    auto t = LocalModel<Item, int32_t>::Create<Table>();
    Use(c.bytes);
    FailingKeys::failAt = c.failAt;
    log().Clear();
    Outcome o;
    try {
      t->Reload();
    } catch (const NotAStdError&) {
      o.thrown = "not a std::exception";
    } catch (const std::exception& e) {
      o.thrown = e.what();
    }
    o.ids = Ids(*t);
    o.keys = t->GetBeanKeyList();
    std::unordered_map<const Item*, size_t> places;
    // The size is read before the new entry goes in, so the first record gets place 0, the second
    // place 1 and so on.
    for (const auto& bean : Beans(*t)) places.emplace(bean.get(), places.size());
    // places.at throws if a map entry points to a record that is not in the list, so this step
    // also checks that the two share the same objects.
    for (auto& [key, bean] : t->GetBeanDic()) o.map.emplace_back(key, places.at(bean.get()));
    for (const auto& line : log().Entries()) o.lines.push_back(line.text);
    return o;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome whileRead = load.template operator()<FailingKeys>(c);
    const Outcome afterwards = load.template operator()<FailingKeysArrangedAfter>(c);
    // Two loads that both came back empty would compare as equal; this makes sure there were
    // records to compare.
    EXPECT_FALSE(whileRead.ids.empty());
    EXPECT_EQ(whileRead.thrown, afterwards.thrown);
    EXPECT_EQ(whileRead.ids, afterwards.ids);
    EXPECT_EQ(whileRead.keys, afterwards.keys);
    EXPECT_TRUE(whileRead.map == afterwards.map) << whileRead.map.size() << " entries against " << afterwards.map.size();
    EXPECT_EQ(whileRead.lines, afterwards.lines);
  }
  // The switch is static and would otherwise carry over into later tests that use these tables.
  FailingKeys::failAt = INT32_MIN;
}

// A large table loaded by a record's reader while a large table is read: the second finds the
// fill thread taken and makes its list and map itself; both end whole and in order.
struct Nesting : Item {
  static inline std::shared_ptr<ItemTable> inner;
  static inline Bytes innerBytes;
  bool ReadImpl() override {
    const bool kept = Item::ReadImpl();
    // Happens once, after the outer record has read its own fields. The inner table uses plain
    // Item records, so its own id 3 does not start another load.
    if (id == 3) {
      // Serve knows just one asset, so it is swapped for the inner load and put back afterwards.
      // The local copy also keeps the outer file's asset alive while the global points elsewhere.
      auto outer = g_asset;
      g_asset = std::make_shared<engine::TextAsset>(innerBytes.b);
      inner = LocalModel<Item, int32_t>::Create<ItemTable>();
      g_asset = outer;
    }
    return kept;
  }
};
class NestingTable : public LocalModel<Nesting, int32_t> {
 public:
  NestingTable() : LocalModel(&Serve) {}
  std::string Filename() const override { return "Nesting"; }
  int32_t GetBeanKey(const Nesting& bean) const override { return bean.id; }
};

TEST_F(TablesTest, ALargeTableLoadedWhileAnotherIsReadEndsWhole) {
  constexpr int32_t kOuter = 30'000, kInner = 20'000;
  static_assert(kInner >= TableTool::detail::ListAndMapFill<Item, int32_t>::kMinRecords);
  auto file = [](int32_t n) {
    Bytes b = Bytes().i32(n);
    for (int32_t i = 0; i < n; ++i) b.i16(0).i32(i).str("r");
    return b;
  };
  Nesting::innerBytes = file(kInner);
  Use(file(kOuter));
  auto outer = LocalModel<Nesting, int32_t>::Create<NestingTable>();
  // Moving out of the static leaves it empty, so the inner table is released at the end of this
  // test and not kept until the program ends.
  auto inner = std::move(Nesting::inner);
  ASSERT_TRUE(inner);
  auto whole = [](const auto& t, int32_t n) {
    const auto& list = t.GetAllBeans();
    // The sizes are compared first so that the indexing below stays in range. The loop then
    // requires place, id, key and map entry to agree for every record, and gives one result
    // instead of tens of thousands of checks.
    if (list.size() != static_cast<size_t>(n) || t.GetBeanKeyList().size() != list.size() || t.GetBeanDic().Count() != list.size())
      return false;
    for (int32_t i = 0; i < n; ++i) {
      const auto& bean = list[static_cast<size_t>(i)];
      if (bean->id != i || t.GetBeanKeyList()[static_cast<size_t>(i)] != i || t.GetBeanById(i) != bean) return false;
    }
    return true;
  };
  EXPECT_TRUE(whole(std::as_const(*outer), kOuter)) << log().All();
  EXPECT_TRUE(whole(std::as_const(*inner), kInner)) << log().All();
}

// A record whose reader the table cannot call directly (it is private) is read through the
// virtual call.
class Hidden : public LocalBean {
 public:
  int32_t id = 0;

 private:
  bool ReadImpl() override {
    id = readInt();
    return true;
  }
};
class HiddenTable : public LocalModel<Hidden, int32_t> {
 public:
  HiddenTable() : LocalModel(&Serve) {}
  std::string Filename() const override { return "Hidden"; }
  int32_t GetBeanKey(const Hidden& bean) const override { return bean.id; }
};

TEST_F(TablesTest, ARecordWithAPrivateReaderLoads) {
  Use(Bytes().i32(2).i16(0).i32(4).i16(0).i32(9));
  auto t = LocalModel<Hidden, int32_t>::Create<HiddenTable>();
  ASSERT_EQ(Beans(*t).size(), 2u) << log().All();
  EXPECT_EQ(t->GetBeanById(9), Beans(*t)[1]);
  EXPECT_EQ(t->GetBeanKeyList(), (std::vector<int32_t>{4, 9}));
}

// The file name constructor leaves Create with nothing to load from: the list stays empty although
// an asset is waiting, and the table's preference entry is not written.
TEST_F(TablesTest, FileNameConstructorLoadsNothing) {
  Use(Bytes().i32(1).i16(0).i32(3).str("c"));
  auto t = LocalModel<Item, int32_t>::Create<ItemTable>("anything");
  EXPECT_TRUE(Beans(*t).empty());
  EXPECT_FALSE(engine::PlayerPrefs::HasKey("Items.bytes"));
}

// Every field kind, in one record.
struct AllKinds : LocalBean {
  int16_t s = 0;
  bool b = false;
  int32_t i = 0;
  int64_t l = 0;
  TableTool::DateTime d;
  float f = 0;
  double db = 0;
  std::string text;
  std::vector<int16_t> as;
  std::vector<int32_t> ai;
  std::vector<int64_t> al;
  std::vector<float> af;
  std::vector<double> ad;
  std::vector<bool> ab;
  std::vector<std::string> astr;
  // The calls must follow the order in which AllKindsRecord writes the fields. The data has no
  // field names or type marks, so a swapped pair would read the wrong bytes and shift everything
  // after it.
  bool ReadImpl() override {
    s = readShort();
    b = readBool();
    i = readInt();
    l = readLong();
    d = readDate();
    f = readFloat();
    db = readDouble();
    text = readCommonString();
    as = readArrayshort();
    ai = readArrayint();
    al = readArraylong();
    af = readArrayfloat();
    ad = readArraydouble();
    ab = readArraybool();
    astr = readArraystring();
    return true;
  }
};

class AllKindsTable : public LocalModel<AllKinds, int32_t> {
 public:
  AllKindsTable() : LocalModel(&Serve) {}
  std::string Filename() const override { return "Kinds"; }
  int32_t GetBeanKey(const AllKinds& bean) const override { return bean.i; }
  using LocalModel::ReadFromFile;
};

// Writes one record in the order that AllKinds reads it. A bool takes two bytes, also inside an
// array; a date is a 64-bit count of milliseconds; an array starts with a two-byte element count.
// One record comes to 103 bytes.
Bytes& AllKindsRecord(Bytes& b, int32_t id) {
  return b.i16(0)
      .i16(-2)
      .i16(1)
      .i32(id)
      .i64(INT64_MIN)
      .i64(86'400'000 + 1500)
      .f32(1.5f)
      .f64(-2.25)
      .str("h\xC3\xA9llo")
      .i16(2).i16(1).i16(-1)
      .i16(1).i32(INT32_MAX)
      .i16(1).i64(-5)
      .i16(2).f32(0.5f).f32(-0.0f)
      .i16(1).f64(3.0)
      .i16(3).i16(1).i16(2).i16(0)
      .i16(2).str("").str("x");
}

TEST_F(TablesTest, EveryKindReadsAndEveryCutFails) {
  Bytes full = Bytes().i32(2);
  AllKindsRecord(full, 1);
  const size_t firstEnd = full.b.size();
  AllKindsRecord(full, 2);
  g_asset = std::make_shared<engine::TextAsset>(full.b);
  auto t = LocalModel<AllKinds, int32_t>::Create<AllKindsTable>();
  ASSERT_EQ(Beans(*t).size(), 2u) << log().All();
  const AllKinds& r = *Beans(*t)[1];
  EXPECT_EQ(r.s, -2);
  EXPECT_TRUE(r.b);
  EXPECT_EQ(r.i, 2);
  EXPECT_EQ(r.l, INT64_MIN);
  // The field holds one day plus 1500 ms after the start of 1970. The text form stops at whole
  // seconds, so the remaining 500 ms are checked on their own.
  EXPECT_EQ(r.d.ToString(), "1970-01-02 00:00:01");
  EXPECT_EQ(r.d.Millisecond(), 500);
  EXPECT_EQ(r.f, 1.5f);
  EXPECT_EQ(r.db, -2.25);
  EXPECT_EQ(r.text, "h\xC3\xA9llo");
  EXPECT_EQ(r.as, (std::vector<int16_t>{1, -1}));
  EXPECT_EQ(r.ai, std::vector<int32_t>{INT32_MAX});
  EXPECT_EQ(r.al, std::vector<int64_t>{-5});
  ASSERT_EQ(r.af.size(), 2u);
  // -0.0f compares equal to 0.0f, so only the sign bit shows whether the float came through with
  // its exact bits.
  EXPECT_TRUE(std::signbit(r.af[1]));
  EXPECT_EQ(r.ad, std::vector<double>{3.0});
  EXPECT_EQ(r.ab, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(r.astr, (std::vector<std::string>{"", "x"}));

  // Cut the second record after every byte: the first stays, the load fails, nothing outside
  // the bytes is read (the sanitizer build checks that).
  for (size_t cut = firstEnd; cut < full.b.size(); ++cut) {
    g_asset = std::make_shared<engine::TextAsset>(std::vector<uint8_t>(full.b.begin(), full.b.begin() + static_cast<long>(cut)));
    log().Clear();
    EXPECT_FALSE(t->ReadFromFile(false)) << cut;
    ASSERT_EQ(Beans(*t).size(), 1u) << cut;
    EXPECT_TRUE(log().Contains(LogLevel::Error, "Kinds(1-2-" + std::to_string(cut) + "):")) << cut;
  }
}

// A record that reads a child record in the middle of its own fields.
struct Child : LocalBean {
  int32_t v = 0;
  std::vector<std::string> words;
  int16_t counted = -1;
  bool ReadImpl() override {
    v = readInt();
    words = readArraystring();
    // Taken right after the array is read, to show that the child saw its own count of 2. The
    // starting value of -1 tells a reader that never ran from a real count of 0.
    counted = count_arraystring;
    return true;
  }
};
struct Parent : LocalBean {
  int32_t before = 0, after = 0;
  int16_t countAtStart = -1, countAfterChild = -1;
  bool cursorKept = false;
  Child child;
  bool ReadImpl() override {
    // Has to be taken before any array is read, since readArraystring changes the count. In the
    // second record it would show a value left over from the first.
    countAtStart = count_arraystring;
    before = readInt();
    readArraystring();
    const int mine = position;
    // readFromBytes returns the offset where the child ended and does not move this record's
    // position. The caller therefore has to store the result in position itself, or after would be
    // read from the start of the child.
    const int childEnd = child.readFromBytes(raws, position);
    cursorKept = position == mine;
    countAfterChild = count_arraystring;
    position = childEnd;
    after = readInt();
    return true;
  }
};
class ParentTable : public LocalModel<Parent, int32_t> {
 public:
  ParentTable() : LocalModel(&Serve) {}
  std::string Filename() const override { return "Parents"; }
  int32_t GetBeanKey(const Parent& bean) const override { return bean.before; }
};

TEST_F(TablesTest, ARecordReadInsideAnotherLeavesTheOuterReadingAsItWas) {
  Bytes b = Bytes().i32(2);
  // For i = 1 the outer record holds 1 and the array "p", then the child with its own two leading
  // bytes, 10 and the array "a", "b", and finally the outer field 100.
  for (int32_t i : {1, 2}) b.i16(0).i32(i).i16(1).str("p").i16(0).i32(10 * i).i16(2).str("a").str("b").i32(100 * i);
  Use(b);
  auto t = LocalModel<Parent, int32_t>::Create<ParentTable>();
  ASSERT_EQ(Beans(*t).size(), 2u) << log().All();
  for (int i : {0, 1}) {
    const Parent& p = *Beans(*t)[static_cast<size_t>(i)];
    EXPECT_EQ(p.before, i + 1);
    EXPECT_EQ(p.child.v, 10 * (i + 1));
    EXPECT_EQ(p.child.words, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(p.child.counted, 2);
    EXPECT_EQ(p.after, 100 * (i + 1)) << "the outer record reads on where the child ended";
    EXPECT_TRUE(p.cursorKept) << "the child's reading does not move the outer cursor";
    EXPECT_EQ(p.countAfterChild, 1) << "the outer record's own array count comes back";
    EXPECT_EQ(p.countAtStart, 0) << "each record starts with fresh counts";
  }
}

// One string field, then an int field.
struct Text : LocalBean {
  std::string text;
  int32_t after = 0;
  bool ReadImpl() override {
    text = readLocalString();
    // This field shows where the cursor stood after the text. It comes out right only if the text
    // used exactly the bytes its length claims, even when they could not be decoded.
    after = readInt();
    return true;
  }
};
class TextTable : public LocalModel<Text, std::string> {
 public:
  TextTable() : LocalModel(&Serve) {}
  std::string Filename() const override { return "Texts"; }
  std::string GetBeanKey(const Text& bean) const override { return bean.text; }
  using LocalModel::ReadFromFile;
};

// In each case the first two bytes are the length including themselves, so {0, 5} stands before
// three bytes of text. A text that is not valid UTF-8 becomes empty as a whole, without keeping
// its good part, and is reported, but the record still loads.
TEST_F(TablesTest, StringFields) {
  struct Case {
    std::vector<uint8_t> field;
    std::string text;
    bool decodeError;
  } cases[] = {
      {{0, 2}, "", false},
      {{0, 5, 'a', 'b', 'c'}, "abc", false},
      {{0, 4, 0xC0, 0xAF}, "", true},        // overlong
      {{0, 5, 0xED, 0xA0, 0x80}, "", true},  // surrogate
      {{0, 4, 0xE2, 0x82}, "", true},        // cut sequence
      {{0, 6, 0xF0, 0x9F, 0x98, 0x80}, "\xF0\x9F\x98\x80", false},
      // plain runs of eight and more around the bad or good bytes
      {{0, 20, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 0xC3, 0xA9, 'j', 'k', 'l', 'm', 'n', 'o', 'p'},
       "abcdefghi\xC3\xA9jklmnop", false},
      {{0, 19, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 0xE2}, "", true},
      {{0, 12, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 0xFF, 'h', 'i'}, "", true},
      // the longest and the shortest texts kept inside the string object, and one just longer
      {{0, 17, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o'}, "abcdefghijklmno", false},
      {{0, 3, 'z'}, "z", false},
      {{0, 18, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p'}, "abcdefghijklmnop", false},
      {{0, 17, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 0x80}, "", true},
  };
  // Without and with bytes to spare after the record (short texts are read 16 bytes at a time
  // when the file has them).
  for (const size_t spare : {0, 16}) {
    for (const auto& c : cases) {
      Bytes b = Bytes().i32(1).i16(0);
      b.b.insert(b.b.end(), c.field.begin(), c.field.end());
      b.i32(42);
      // 0xC0 cannot occur in valid UTF-8, so if bytes behind the field were taken into the text, a
      // good text would fail to decode.
      b.b.insert(b.b.end(), spare, 0xC0);
      Use(b);
      // The log has to be cleared for each case, or the decode error of an earlier one would still
      // be found when a good text is checked.
      log().Clear();
      auto t = LocalModel<Text, std::string>::Create<TextTable>();
      ASSERT_EQ(Beans(*t).size(), 1u);
      EXPECT_EQ(Beans(*t)[0]->text, c.text) << spare;
      EXPECT_EQ(Beans(*t)[0]->after, 42) << "reading goes on after the field";
      EXPECT_EQ(log().Contains(LogLevel::Error, "get string ecode error "), c.decodeError) << spare << log().All();
    }
  }
}

// A length or count from the file must be checked against the bytes that are left before it is
// used. Here a text claims 32767 bytes or fewer than its own two, and an array claims -1 elements
// or 32767 where only four bytes remain; each must fail the record.
TEST_F(TablesTest, StringAndArrayLengthsAreChecked) {
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"length 32767 in 12 bytes", Bytes().i32(1).i16(0).i16(32767).raw({'a', 'b', 'c', 'd', 'e', 'f'})},
      {"length below its own bytes", Bytes().i32(1).i16(0).i16(1).i32(0)},
      {"negative array count", Bytes().i32(1).i16(0).i16(2).i32(0).i16(-1)},
      {"array count past the end", Bytes().i32(1).i16(0).i16(2).i32(0).i16(32767).i32(1)},
  };
  struct Arr : LocalBean {
    bool ReadImpl() override {
      readLocalString();
      // Lets a record end with its text. If an oversized length were simply cut down to the end of
      // the file, the record would be accepted here and the check for an empty list would fail.
      if (Left() == 0) return true;
      readInt();
      readArrayint();
      return true;
    }
    size_t Left() const { return raws.size() - static_cast<size_t>(position); }
  };
  class ArrTable : public LocalModel<Arr, int> {
   public:
    ArrTable() : LocalModel(&Serve) {}
    std::string Filename() const override { return "Arr"; }
    int GetBeanKey(const Arr&) const override { return 0; }
  };
  for (auto& c : cases) {
    Use(c.file);
    log().Clear();
    auto t = LocalModel<Arr, int>::Create<ArrTable>();
    EXPECT_TRUE(Beans(*t).empty()) << c.what;
    EXPECT_TRUE(log().Contains(LogLevel::Error, "readFromBytes:0-")) << c.what << "\n" << log().All();
    EXPECT_TRUE(log().Contains(LogLevel::Error, "Arr(0-1-" + std::to_string(c.file.b.size()) + "):")) << c.what;
  }
}

// The count claims 2147483647 records but one follows. The list must grow with the records really
// read; reserving space from the header would let a ten-byte change in file content ask for
// gigabytes, and the capacity limit of 8 rules that out.
TEST_F(TablesTest, HugeCountDoesNotSizeTheLists) {
  auto t = Load(Bytes().i32(INT32_MAX).i16(0).i32(1).str("a"));
  EXPECT_EQ(Ids(*t), std::vector<int32_t>{1});
  EXPECT_LE(Beans(*t).capacity(), 8u);
  EXPECT_TRUE(log().Contains(LogLevel::Error, "Items(1-2147483647-")) << log().All();
}

struct Dated : LocalBean {
  TableTool::DateTime when;
  bool ReadImpl() override {
    when = readDate();
    return true;
  }
};
class DatedTable : public LocalModel<Dated, int64_t> {
 public:
  DatedTable() : LocalModel(&Serve) {}
  std::string Filename() const override { return "Dates"; }
  int64_t GetBeanKey(const Dated& bean) const override { return bean.when.Ticks; }
};

// The accepted range runs from the first millisecond of year 1 to the last of year 9999, and one
// step past either end fails the record. The INT64 limits would overflow in any scaling done
// before the range check. The file has 4 + 2 + 8 = 14 bytes, hence "Dates(0-1-14):".
TEST_F(TablesTest, Dates) {
  struct Case {
    int64_t ms;
    const char* text;  // null: the record fails
  } cases[] = {
      {0, "1970-01-01 00:00:00"},
      {-62'135'596'800'000, "0001-01-01 00:00:00"},
      {253'402'300'799'999, "9999-12-31 23:59:59"},
      {-62'135'596'800'001, nullptr},
      {253'402'300'800'000, nullptr},
      {INT64_MAX, nullptr},
      {INT64_MIN, nullptr},
  };
  for (const auto& c : cases) {
    Use(Bytes().i32(1).i16(0).i64(c.ms));
    log().Clear();
    auto t = LocalModel<Dated, int64_t>::Create<DatedTable>();
    if (c.text) {
      ASSERT_EQ(Beans(*t).size(), 1u) << c.ms;
      EXPECT_EQ(Beans(*t)[0]->when.ToString(), c.text);
    } else {
      EXPECT_TRUE(Beans(*t).empty()) << c.ms;
      EXPECT_TRUE(log().Contains(LogLevel::Error, "Dates(0-1-14):")) << log().All();
    }
  }
}

struct Split : LocalBean {
  std::vector<std::vector<int32_t>> ints;
  bool ReadImpl() override {
    // Reads an array of texts and splits each one at the given character, which gives one inner
    // list for each text.
    ints = readArrayStringToArrayInt2('|');
    return true;
  }
  // A static entry through which the test can reach the splitter without loading a table. The
  // comma separates the numbers of one vector and the semicolon separates vectors.
  static std::vector<engine::Vector3> Vectors(const std::string& s) { return toVector3Arr(s, ',', ';'); }
};
class SplitTable : public LocalModel<Split, int> {
 public:
  SplitTable() : LocalModel(&Serve) {}
  std::string Filename() const override { return "Split"; }
  int GetBeanKey(const Split&) const override { return 0; }
};

TEST_F(TablesTest, TextSplitting) {
  Use(Bytes().i32(1).i16(0).i16(2).str("1||x|4").str(" -7|99999999999"));
  auto t = LocalModel<Split, int>::Create<SplitTable>();
  ASSERT_EQ(Beans(*t).size(), 1u);
  // A part that is empty, is not a number or does not fit in 32 bits becomes 0 and keeps its
  // place, so "1||x|4" gives 1, 0, 0, 4. A leading blank is accepted, as in " -7".
  EXPECT_EQ(Beans(*t)[0]->ints, (std::vector<std::vector<int32_t>>{{1, 0, 0, 4}, {-7, 0}}));

  auto v = Split::Vectors("1,2,3;4,5");
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0], engine::Vector3(1, 2, 3));
  // "4,5" has only two of the three numbers and becomes the zero vector. A part that is not a
  // number is treated more strictly than in the integer lists: "1,x,3" throws.
  EXPECT_EQ(v[1], engine::Vector3(0, 0, 0));
  EXPECT_TRUE(Split::Vectors("").empty());
  // One separator makes two empty parts, and each still yields a vector, while an empty text
  // yields none.
  EXPECT_EQ(Split::Vectors(";").size(), 2u);
  EXPECT_THROW(Split::Vectors("1,x,3"), TableTool::TableError);
}

// Float and vector keys use the runtime's equality.
struct FloatKeyed : LocalBean {
  float key = 0;
  bool ReadImpl() override {
    key = readFloat();
    return true;
  }
};
class FloatTable : public LocalModel<FloatKeyed, float> {
 public:
  FloatTable() : LocalModel(&Serve) {}
  std::string Filename() const override { return "Floats"; }
  float GetBeanKey(const FloatKeyed& bean) const override { return bean.key; }
};

TEST_F(TablesTest, FloatKeysFollowTheRuntimesEquality) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Use(Bytes().i32(4).i16(0).f32(nan).i16(0).f32(-nan).i16(0).f32(0.0f).i16(0).f32(-0.0f));
  auto t = LocalModel<FloatKeyed, float>::Create<FloatTable>();
  // A NaN equals any other NaN, whatever its sign, and 0.0f equals -0.0f. Four records therefore
  // leave two map entries, each holding the later record, at places 1 and 3, while the key list
  // still has all four keys.
  EXPECT_EQ(t->GetBeanDic().Count(), 2u);
  EXPECT_EQ(t->GetBeanById(nan), Beans(*t)[1]);
  EXPECT_EQ(t->GetBeanById(0.0f), Beans(*t)[3]);
  EXPECT_EQ(t->GetBeanKeyList().size(), 4u);

  TableTool::BeanMap<engine::Vector4, int> wide;
  // The same rule applies to each component: the two keys ending in NaN are one entry, and {1, 2,
  // 3, 4} is the second.
  wide.Set({1, 2, 3, nan}, 1);
  wide.Set({1, 2, 3, nan}, 2);
  wide.Set({1, 2, 3, 4}, 3);
  EXPECT_EQ(wide.Count(), 2u);
  enum class Kind : int32_t { A = 1, B = 2 };
  TableTool::BeanMap<Kind, int> kinds;
  kinds.Set(Kind::B, 1);
  kinds.Set(Kind::A, 2);
  kinds.Set(Kind::B, 3);
  EXPECT_EQ(kinds.Count(), 2u);
  EXPECT_EQ(*kinds.Find(Kind::B), 3);
  EXPECT_EQ(kinds.begin()->first, Kind::B) << "first-insertion order";

  // Growth keeps every entry and the order.
  TableTool::BeanMap<int64_t, int> many;
  // 5003 is a prime that does not divide 7919, so the products give a different remainder for each
  // i below 5003. That makes 5000 distinct keys in a scattered order; the second one is 7919 -
  // 5003 = 2916.
  for (int i = 0; i < 5000; ++i) many.Set(int64_t{i} * 7919 % 5003, i);
  EXPECT_EQ(many.Count(), 5000u);
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(*many.Find(int64_t{i} * 7919 % 5003), i);
  // The remainders lie between 0 and 5002, so -1 was not inserted and must not be found, even
  // after the map has grown.
  EXPECT_EQ(many.Find(-1), nullptr);
  EXPECT_EQ((many.begin() + 1)->first, 7919 % 5003);

  TableTool::BeanMap<engine::Vector3, int> vectors;
  vectors.Set({nan, 0.0f, 1}, 1);
  // This key differs from the one before only in the sign of its zero, so it replaces that entry
  // instead of adding another.
  vectors.Set({nan, -0.0f, 1}, 2);
  EXPECT_EQ(vectors.Count(), 1u);
  EXPECT_EQ(*vectors.Find({nan, 0, 1}), 2);
}

// A singleton table with string keys.
struct Named : LocalBean {
  std::string name;
  bool ReadImpl() override {
    name = readLocalString();
    return true;
  }
};
class NamedTable : public TableTool::SingleLocalModel<Named, std::string, NamedTable> {
 public:
  // Counts constructions, while OnInit counts initialisations. Both counters are static and not
  // reset, so another test calling NamedTable::Ins would change the numbers expected below.
  NamedTable() : SingleLocalModel(&Serve) { ++made; }
  void OnInit() override { ++inits; }
  std::string SFilename() const override { return "Names"; }
  std::string SGetBeanKey(const Named& bean) const override { return bean.name; }
  static inline int made = 0, inits = 0;
};

TEST_F(TablesTest, SingleTableIsMadeAndLoadedOnce) {
  Use(Bytes().i32(2).i16(0).str("a").i16(0).str("b"));
  auto first = NamedTable::Ins();
  // An empty file is set before the second Ins call. If that call loaded again, the record "b"
  // would be gone from the table, so finding it shows that the first load was kept.
  Use(Bytes().i32(0));
  auto second = NamedTable::Ins();
  EXPECT_EQ(first, second);
  EXPECT_EQ(NamedTable::made, 1);
  EXPECT_EQ(NamedTable::inits, 1);
  EXPECT_EQ(first->Filename(), "Names");
  EXPECT_EQ(first->GetBeanById("b")->name, "b");
  EXPECT_EQ(last_path(), "ExcelData/Names");
}

}  // namespace
