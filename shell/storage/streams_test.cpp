/*
 * Tests the binary stream classes, the gzip helper and the record serializer. Much of it checks
 * exact bytes rather than round trips alone, so a change made alike to writer and reader still
 * shows up. The serializer tests share three record types registered during static initialization
 * and two builders of sample graphs. Several refusal tests edit valid output at fixed offsets, so
 * they depend on the order in which the fields are registered.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <limits>
#include <random>

#include "engine/testing/engine_test_support.h"
#include "shell/storage/custom_binary.h"
#include "shell/storage/gzip_helper.h"
#include "shell/storage/serialize_helper.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs the callback on a writer over a fresh stream and returns what it wrote.
Bytes Written(const std::function<void(CustomBinaryWriter&)>& write) {
  MemoryStream s;
  CustomBinaryWriter w(s);
  write(w);
  return s.ToArray();
}

TEST(CustomBinary, StringForm) {
  EXPECT_EQ(Written([](auto& w) { w.Write(std::string()); }), (Bytes{0, 0}));
  EXPECT_EQ(Written([](auto& w) { w.Write("abc"); }), (Bytes{3, 0, 'a', 'b', 'c'}));
  // The two-byte prefix holds the length with the low byte first: 300 is 0x012C, so 2C comes
  // before 01.
  Bytes b300 = Written([](auto& w) { w.Write(std::string(300, 'x')); });
  ASSERT_EQ(b300.size(), 302u);
  EXPECT_EQ(b300[0], 0x2C);
  EXPECT_EQ(b300[1], 0x01);
  // 65535 is the longest length that fits the prefix; with its two bytes the total is 65537.
  EXPECT_EQ(Written([](auto& w) { w.Write(std::string(65535, 'x')); }).size(), 65537u);

  MemoryStream s;
  CustomBinaryWriter w(s);
  w.Write(int32_t{7});
  EXPECT_THROW(w.Write(std::string(65536, 'x')), std::length_error);
  // The four bytes are the int32_t from before, which shows that the refusal comes before the
  // prefix is written.
  EXPECT_EQ(s.Length(), 4u) << "nothing written";

  // In the second string C3 opens a two-byte sequence, but 28 can't continue it. One replacement
  // character stands for C3, and 28 is read as "(".
  MemoryStream in(Bytes{3, 0, 'a', 'b', 'c', 2, 0, 0xC3, 0x28});
  CustomBinaryReader r(in);
  EXPECT_EQ(r.ReadString(), "abc");
  EXPECT_EQ(r.ReadString(), "\xEF\xBF\xBD(") << "malformed UTF-8 is replaced";
}

TEST(CustomBinary, ReadsPastTheEndFail) {
  MemoryStream in(Bytes{5, 0, 'a', 'b'});
  CustomBinaryReader r(in);
  EXPECT_THROW(r.ReadString(), EndOfStreamError);
  // A failed read puts the position back to the start of the string, prefix included, so the next
  // reads see all four bytes.
  EXPECT_EQ(in.Position(), 0u);
  EXPECT_THROW(r.ReadInt64(), EndOfStreamError);
  // The bytes 05 00 61 62, low byte first, make 0x62610005. This uses up the stream, so the next
  // read fails.
  EXPECT_EQ(r.ReadInt32(), 0x6261'0005);
  EXPECT_THROW(r.ReadByte(), EndOfStreamError);
}

TEST(CustomBinary, EveryValueRoundTripsLittleEndian) {
  MemoryStream s;
  CustomBinaryWriter w(s);
  w.Write(true);
  w.Write(int16_t{-2});
  w.Write(uint16_t{0xBEEF});
  w.Write(int32_t{-5});
  w.Write(uint32_t{0xDEADBEEF});
  w.Write(int64_t{INT64_MIN});
  w.Write(uint64_t{UINT64_MAX});
  w.Write(1.5f);
  w.Write(-0.25);
  w.Write(Bytes{9, 8});
  w.Write(uint8_t{0xFF});
  w.Write(int8_t{-1});
  const Bytes bytes = s.ToArray();
  // The bool takes one byte, -2 is FE FF and 0xBEEF is EF BE.
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 5), (Bytes{1, 0xFE, 0xFF, 0xEF, 0xBE}));
  s.Position(0);
  CustomBinaryReader r(s);
  EXPECT_TRUE(r.ReadBoolean());
  EXPECT_EQ(r.ReadInt16(), -2);
  EXPECT_EQ(r.ReadUInt16(), 0xBEEF);
  EXPECT_EQ(r.ReadInt32(), -5);
  EXPECT_EQ(r.ReadUInt32(), 0xDEADBEEFu);
  EXPECT_EQ(r.ReadInt64(), INT64_MIN);
  EXPECT_EQ(r.ReadUInt64(), UINT64_MAX);
  EXPECT_EQ(r.ReadSingle(), 1.5f);
  EXPECT_EQ(r.ReadDouble(), -0.25);
  EXPECT_EQ(r.ReadBytes(2), (Bytes{9, 8}));
  EXPECT_EQ(r.ReadByte(), 0xFF);
  EXPECT_EQ(r.ReadSByte(), -1);
  // At the end of the stream, ReadBytes returns an empty result where the typed reads throw.
  EXPECT_TRUE(r.ReadBytes(5).empty());

  // The standard form: a 7-bit encoded length.
  MemoryStream std;
  BinaryWriter plain(std);
  plain.Write(std::string(200, 'y'));
  // 200 is split into groups of seven bits: the low group 0x48 with the continuation bit 0x80
  // gives C8, and the remaining 1 follows.
  EXPECT_EQ(std.GetBuffer()[0], 0xC8);
  EXPECT_EQ(std.GetBuffer()[1], 0x01);
  std.Position(0);
  EXPECT_EQ(BinaryReader(std).ReadString(), std::string(200, 'y'));
}

TEST(CustomBinary, SharedWriterStartsAgainEachTime) {
  // This message must be gone after the next Writer() call, which resets the shared stream.
  ProtocolBuffer::Writer().Write("first message");
  auto& w = ProtocolBuffer::Writer();
  w.Write(int32_t{1});
  EXPECT_EQ(ProtocolBuffer::CacheStream().ToArray(), (Bytes{1, 0, 0, 0}));
  EXPECT_EQ(&w, &ProtocolBuffer::MemoryWriter());
  // MemoryWriter() gives the same writer without a reset, so the byte lands after the four of the
  // int: five in all.
  ProtocolBuffer::MemoryWriter().Write(uint8_t{2});
  EXPECT_EQ(ProtocolBuffer::CacheStream().Length(), 5u);
  EXPECT_EQ(&w, &ProtocolBuffer::Writer());
  EXPECT_EQ(ProtocolBuffer::CacheStream().Length(), 0u);
}

// The fixed seed gives the same bytes on every run, and keeping only 16 values leaves something to
// compress.
Bytes RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng() % 16);  // compressible
  return b;
}

int Sh(const std::string& command) { return std::system(command.c_str()); }

class GZipTest : public engine::test_support::EngineTest {};

TEST_F(GZipTest, RoundTripsAndTheGzipProgramAgrees) {
  // Covers no data, a single byte and a megabyte.
  for (const Bytes& data : {Bytes{}, Bytes{'a'}, RandomBytes(1 << 20, 1)}) {
    const Bytes pressed = GZipHelper::Press(data);
    // A gzip member has at least a 10-byte header and an 8-byte trailer, even around empty data.
    ASSERT_GE(pressed.size(), 18u);
    EXPECT_EQ(pressed[0], 0x1F);
    EXPECT_EQ(pressed[1], 0x8B);
    EXPECT_EQ(GZipHelper::Depress(pressed), data);
    const auto file = temp_->path() / "p.gz";
    // The temporary stream closes at the end of the statement, so the file is complete before gzip
    // opens it. The test needs a gzip program on the path.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(pressed.data()), static_cast<std::streamsize>(pressed.size()));
    EXPECT_EQ(Sh("gzip -t " + file.string()), 0);
  }
  EXPECT_TRUE(GZipHelper::Depress({}).empty());
  // What gzip writes reads back.
  const auto plain = temp_->path() / "plain.txt";
  std::ofstream(plain) << "written by gzip\n";
  // With -k gzip keeps the input and puts plain.txt.gz beside it.
  ASSERT_EQ(Sh("gzip -k -9 " + plain.string()), 0);
  std::ifstream in(plain.string() + ".gz", std::ios::binary);
  Bytes gz((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string text = "written by gzip\n";
  EXPECT_EQ(GZipHelper::Depress(gz), Bytes(text.begin(), text.end()));
}

// A gzip file may hold several members in a row; their contents come out joined.
TEST_F(GZipTest, EveryMemberIsRead) {
  Bytes two = GZipHelper::Press({'a', 'b'});
  const Bytes second = GZipHelper::Press({'c'});
  two.insert(two.end(), second.begin(), second.end());
  EXPECT_EQ(GZipHelper::Depress(two), (Bytes{'a', 'b', 'c'}));
}

TEST_F(GZipTest, BadDataFails) {
  const Bytes good = GZipHelper::Press(RandomBytes(5000, 2));
  Bytes badCrc = good;
  // The last eight bytes are the CRC and then the length, four bytes each. The sixth from the end
  // lies in the CRC, the last one in the length.
  badCrc[badCrc.size() - 6] ^= 0x01;
  Bytes badLength = good;
  badLength[badLength.size() - 1] ^= 0x01;
  const Bytes cut(good.begin(), good.end() - 3);
  Bytes trailing = good;
  trailing.push_back('x');
  for (const Bytes& bad : {badCrc, badLength, cut, Bytes{'n', 'o', 't', ' ', 'g', 'z'}, trailing})
    EXPECT_THROW(GZipHelper::Depress(bad), GZipError);
  // The second argument caps the output size: 4999 is one byte too few for this data, while
  // exactly 5000 passes.
  EXPECT_THROW(GZipHelper::Depress(good, 4999), GZipError) << "over the cap";
  EXPECT_EQ(GZipHelper::Depress(good, 5000).size(), 5000u);
}

// ---- records for the serializer ----
struct Leaf : SerializableObject {
  int32_t n = 0;
  std::string label;
};
// Together with Leaf this covers every field kind, with two object fields and a list that can
// share one child.
struct Node : SerializableObject {
  bool flag = false;
  int64_t big = 0;
  float f = 0;
  double d = 0;
  std::string name;
  std::shared_ptr<Leaf> left, right;
  std::vector<std::shared_ptr<Leaf>> leaves;
};
// Refers to its own type, which allows chains of any depth and cycles.
struct Chain : SerializableObject {
  int32_t depth = 0;
  std::shared_ptr<Chain> next;
};

// Runs before main starts the tests. The ids and the field order chosen here are what the byte
// offsets in the refusal tests count on.
const bool kRegistered = [] {
  SerializeHelper::Register<Leaf>(1, "Leaf").Field("n", &Leaf::n).Field("label", &Leaf::label);
  SerializeHelper::Register<Node>(2, "Node")
      .Field("flag", &Node::flag)
      .Field("big", &Node::big)
      .Field("f", &Node::f)
      .Field("d", &Node::d)
      .Field("name", &Node::name)
      .Field("left", &Node::left)
      .Field("right", &Node::right)
      .Field("leaves", &Node::leaves);
  SerializeHelper::Register<Chain>(3, "Chain").Field("depth", &Chain::depth).Field("next", &Chain::next);
  return true;
}();

// Holds the awkward cases: one leaf in three places, a null list item, characters that XML must
// escape, a non-ASCII letter and a float with no exact binary form.
std::shared_ptr<Node> Sample() {
  auto node = std::make_shared<Node>();
  node->flag = true;
  node->big = INT64_MIN;
  node->f = 0.1f;
  node->d = -2.5;
  node->name = "n<&>\xC3\xA9";
  auto shared = std::make_shared<Leaf>();
  shared->n = 7;
  shared->label = "shared";
  node->left = shared;
  node->right = shared;
  node->leaves = {shared, std::make_shared<Leaf>(), nullptr};
  return node;
}

// Builds from the tail to the head, so the head ends up with depth 1 and the tail with n. Zero
// gives null.
std::shared_ptr<Chain> ChainOf(int n) {
  std::shared_ptr<Chain> head;
  for (int i = 0; i < n; ++i) {
    auto c = std::make_shared<Chain>();
    c->depth = n - i;
    c->next = head;
    head = c;
  }
  return head;
}

TEST(Serializer, BinaryKeepsIdentity) {
  auto back = SerializeHelper::DeserializeWithBinary<Node>(SerializeHelper::SerializeToBinary(Sample()));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->flag);
  EXPECT_EQ(back->big, INT64_MIN);
  EXPECT_EQ(back->f, 0.1f);
  EXPECT_EQ(back->name, "n<&>\xC3\xA9");
  ASSERT_TRUE(back->left);
  EXPECT_EQ(back->left, back->right) << "a shared child is one object";
  EXPECT_EQ(back->leaves.size(), 3u);
  EXPECT_EQ(back->leaves[0], back->left);
  EXPECT_EQ(back->leaves[2], nullptr);
  EXPECT_EQ(back->left->label, "shared");
  // A null root is valid data for any type asked for.
  EXPECT_EQ(SerializeHelper::DeserializeWithBinary<Node>(SerializeHelper::SerializeToBinary(nullptr)), nullptr);
  auto any = SerializeHelper::DeserializeWithBinary(SerializeHelper::SerializeToBinary(ChainOf(3)));
  EXPECT_TRUE(std::dynamic_pointer_cast<Chain>(any));
}

TEST(Serializer, BinaryRefusals) {
  auto cycle = ChainOf(2);
  cycle->next->next = cycle;
  EXPECT_THROW(SerializeHelper::SerializeToBinary(cycle), SerializeError);
  // Breaks the cycle again; otherwise the shared pointers would keep each other alive.
  cycle->next->next = nullptr;
  struct Unknown : SerializableObject {};
  EXPECT_THROW(SerializeHelper::SerializeToBinary(std::make_shared<Unknown>()), SerializeError);

  const Bytes good = SerializeHelper::SerializeToBinary(Sample());
  Bytes unknownId = good;
  // Byte 0 is the version and byte 1 the tag, so the id's low byte is at 2.
  unknownId[2] = 99;  // the root's type id
  Bytes trailing = good;
  trailing.push_back(0);
  const Bytes cut(good.begin(), good.end() - 1);
  // A list whose count runs past the bytes left: a Node with every field cut after the count.
  Bytes bigCount = SerializeHelper::SerializeToBinary(std::make_shared<Node>());
  // An empty node ends with the four-byte count of its leaves, which is swapped here for
  // 0x7FFFFFFF.
  bigCount.resize(bigCount.size() - 4);
  for (uint8_t b : {0xFF, 0xFF, 0xFF, 0x7F}) bigCount.push_back(b);
  Bytes badRef = SerializeHelper::SerializeToBinary(std::make_shared<Node>());
  // Counting from the end, the list count takes four bytes, the null tag of "right" one, and
  // "left" is the sixth. The index 5 goes in right after it, at a point where no object is
  // finished yet.
  badRef[badRef.size() - 6] = 2;  // "left" as a reference
  badRef.insert(badRef.end() - 5, {5, 0, 0, 0});
  for (const Bytes& bad : {unknownId, trailing, cut, bigCount, badRef, Bytes{}, Bytes{9}})
    EXPECT_THROW(SerializeHelper::DeserializeWithBinary(bad), SerializeError);
  // Depth: 64 nest, 65 do not.
  EXPECT_NO_THROW(SerializeHelper::DeserializeWithBinary<Chain>(SerializeHelper::SerializeToBinary(ChainOf(64))));
  EXPECT_THROW(SerializeHelper::SerializeToBinary(ChainOf(65)), SerializeError);
  // Built by hand because the writer refuses this depth. After the version byte, each link is the
  // new tag, type id 3 and a depth value of 1; the final 0 is the null that ends the chain.
  Bytes deep = {1};
  for (int i = 0; i < 65; ++i) deep.insert(deep.end(), {1, 3, 0, 0, 0, 1, 0, 0, 0});
  deep.push_back(0);
  EXPECT_THROW(SerializeHelper::DeserializeWithBinary(deep), SerializeError);
  // The typed form builds only its own type.
  EXPECT_THROW(SerializeHelper::DeserializeWithBinary<Leaf>(good), SerializeTypeError);
}

TEST(Serializer, XmlRoundTripAndRefusals) {
  const Bytes xml = SerializeHelper::SerializeToXml(Sample());
  const std::string text(xml.begin(), xml.end());
  // Searching backwards from position 0 can match only at the very start.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Node", 0), 0u) << text;
  EXPECT_NE(text.find("<name>n&lt;&amp;&gt;\xC3\xA9</name>"), std::string::npos) << text;
  auto back = SerializeHelper::DeserializeWithXml<Node>(xml);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->big, INT64_MIN);
  EXPECT_EQ(back->f, 0.1f);
  EXPECT_EQ(back->name, "n<&>\xC3\xA9");
  ASSERT_EQ(back->leaves.size(), 3u);
  EXPECT_EQ(back->leaves[2], nullptr);
  EXPECT_EQ(back->left->n, 7);
  // The leaf was written once under each field, so reading builds two objects.
  EXPECT_NE(back->left, back->right) << "XML keeps no identity";

  auto cycle = ChainOf(2);
  cycle->next->next = cycle;
  EXPECT_THROW(SerializeHelper::SerializeToXml(cycle), SerializeError);
  cycle->next->next = nullptr;
  EXPECT_THROW(SerializeHelper::SerializeToXml(nullptr), std::invalid_argument);
  auto bytes = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
  EXPECT_THROW(SerializeHelper::DeserializeWithXml<Leaf>(xml), SerializeTypeError);
  EXPECT_THROW(SerializeHelper::DeserializeWithXml<Leaf>(bytes("<Leaf><n>x</n></Leaf>")), SerializeError);
  EXPECT_THROW(SerializeHelper::DeserializeWithXml<Leaf>(bytes("<Leaf><n>1")), SerializeError);
  EXPECT_THROW(SerializeHelper::DeserializeWithXml<Leaf>(bytes(
                   "<!DOCTYPE Leaf [<!ENTITY big \"xxxxxxxx\">]><Leaf><label>&big;</label></Leaf>")),
               SerializeError);
  EXPECT_EQ(SerializeHelper::DeserializeWithXml<Leaf>(bytes("<Leaf xsi:nil=\"true\"/>")), nullptr);
  // One Chain element with 64 nested next elements makes 65 levels, one above the limit.
  std::string deep;
  for (int i = 0; i < 65; ++i) deep += i ? "<next>" : "<Chain>";
  for (int i = 64; i >= 0; --i) deep += i ? "</next>" : "</Chain>";
  EXPECT_THROW(SerializeHelper::DeserializeWithXml<Chain>(bytes(deep)), SerializeError);
}

TEST(Serializer, TextConversions) {
  EXPECT_EQ(SerializeHelper::ConvertToString(Bytes{'h', 0xC3, 0xA9}), "h\xC3\xA9");
  EXPECT_EQ(SerializeHelper::ConvertToString(Bytes{0xFF}), "\xEF\xBF\xBD");
  EXPECT_EQ(SerializeHelper::ConvertToByte("h\xC3\xA9"), (Bytes{'h', 0xC3, 0xA9}));
  // é is two bytes in UTF-8 but one UTF-16 unit, so a single question mark comes out.
  EXPECT_EQ(SerializeHelper::ConvertToByte("h\xC3\xA9", Encoding::ASCII), (Bytes{'h', '?'}));
  // é is U+00E9, stored with the low byte first as E9 00.
  EXPECT_EQ(SerializeHelper::ConvertToByte("h\xC3\xA9", Encoding::Unicode), (Bytes{'h', 0, 0xE9, 0}));
  EXPECT_EQ(SerializeHelper::ConvertToString(Bytes{'h', 0, 0xE9, 0}, Encoding::Unicode), "h\xC3\xA9");
}

}  // namespace
