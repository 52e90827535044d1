/*
 * Converts between bytes and text, and writes and reads record graphs in a binary and an XML form.
 * Both forms walk the field table that a type registered, calling its getters to write and its
 * setters to read, so the table's order and kinds define the layout. Types must be registered
 * before their objects are written or read. The binary writer and reader number finished objects
 * in the same order, which lets a later occurrence be stored as an index. The XML form has no such
 * numbering and writes a shared child once for each place that holds it.
 */
#include "shell/storage/serialize_helper.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <pugixml.hpp>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "base/utf16.h"
#include "shell/storage/custom_binary.h"

namespace serialize_detail {
namespace {
// The entries live in byId, and byType only leads to an id. A std::map does not move its nodes on
// insertion, so references and pointers to an entry stay valid while more types are added.
struct Registry {
  std::map<uint32_t, TypeInfo> byId;
  std::map<std::type_index, uint32_t> byType;
};
// A function-local static is built on first use, so a static initializer in another source file
// can register types whatever the initialization order.
Registry& TheRegistry() {
  static Registry r;
  return r;
}
}  // namespace

TypeInfo& Add(uint32_t id, std::string name, std::type_index type, std::function<ObjPtr()> make) {
  Registry& r = TheRegistry();
  // Both keys are checked before either map changes, so a refused declaration leaves the registry
  // as it was.
  if (r.byId.count(id) || r.byType.count(type)) throw std::logic_error("record type " + name + " or its id is declared twice");
  r.byType.emplace(type, id);
  TypeInfo& info = r.byId[id];
  // The field list starts empty; the caller appends to it through the returned reference.
  info = TypeInfo{id, std::move(name), type, std::move(make), {}};
  return info;
}

const TypeInfo* ById(uint32_t id) {
  auto& r = TheRegistry();
  auto it = r.byId.find(id);
  return it == r.byId.end() ? nullptr : &it->second;
}

const TypeInfo* ByType(std::type_index type) {
  auto& r = TheRegistry();
  auto it = r.byType.find(type);
  return it == r.byType.end() ? nullptr : ById(it->second);
}

}  // namespace serialize_detail

using namespace serialize_detail;

namespace {

constexpr uint8_t kVersion = 1;
// Each object slot starts with one of these tags. kNew is followed by a type id and the fields,
// kRef by the index of a finished object, and kNull by nothing.
constexpr uint8_t kNull = 0, kNew = 1, kRef = 2;

// Looks up the dynamic type, so an object of an undeclared class is refused even when its base
// class is declared.
const TypeInfo& InfoOf(const SerializableObject& obj) {
  const TypeInfo* info = ByType(typeid(obj));
  if (!info) throw SerializeError(std::string("the type ") + typeid(obj).name() + " is not a declared record type");
  return *info;
}

// ---- binary ----

class BinaryOut {
 public:
  std::vector<uint8_t> bytes;

  // Writes one slot. For a node whose left and right are the same leaf, the leaf is written in
  // full as index 0, right becomes tag 2 with index 0, and the node itself gets index 1.
  void Object(const ObjPtr& obj, int depth) {
    if (!obj) return Byte(kNull);
    if (auto it = done_.find(obj.get()); it != done_.end()) {
      Byte(kRef);
      return U32(it->second);
    }
    // Finished objects were handled above, so an address found here belongs to an object whose
    // fields are still being written, that is, to an ancestor.
    if (open_.count(obj.get())) throw SerializeError("the object graph has a cycle");
    // Null and reference slots return before this check, so a chain of 64 objects can still end
    // with a null at depth 65.
    if (depth > SerializeHelper::kMaxDepth) throw SerializeError("objects nest deeper than 64");
    const TypeInfo& info = InfoOf(*obj);
    open_.insert(obj.get());
    Byte(kNew);
    U32(info.id);
    for (const auto& f : info.fields) Field(f, f.get(*obj), depth);
    open_.erase(obj.get());
    // The index is given only after the fields are written, so children are numbered before their
    // parent. The reader appends to its list at the same point, and moving either one would make
    // references name the wrong objects.
    done_.emplace(obj.get(), next_++);
  }

 private:
  void Byte(uint8_t b) { bytes.push_back(b); }
  // Writes the low byte first whatever the machine's byte order: 300 becomes 2C 01 00 00.
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void U64(uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  // Writes the value alone, with no field name or kind. A change to a registered type's field
  // order or kinds therefore changes how its existing data is read.
  void Field(const FieldInfo& f, const Value& v, int depth) {
    switch (f.kind) {
      case Kind::Bool: return Byte(std::get<bool>(v) ? 1 : 0);
      case Kind::Int32: return U32(static_cast<uint32_t>(std::get<int32_t>(v)));
      case Kind::Int64: return U64(static_cast<uint64_t>(std::get<int64_t>(v)));
      // Copies the bit pattern rather than a rounded text, so the exact value comes back.
      case Kind::Float: return U32(std::bit_cast<uint32_t>(std::get<float>(v)));
      case Kind::Double: return U64(std::bit_cast<uint64_t>(std::get<double>(v)));
      case Kind::String: {
        const auto& s = std::get<std::string>(v);
        if (s.size() > UINT32_MAX) throw SerializeError("a string too long to write");
        U32(static_cast<uint32_t>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return;
      }
      case Kind::Object: return Object(std::get<ObjPtr>(v), depth + 1);
      case Kind::ObjectList: {
        const auto& list = std::get<std::vector<ObjPtr>>(v);
        U32(static_cast<uint32_t>(list.size()));
        for (const auto& p : list) Object(p, depth + 1);
        return;
      }
    }
  }

  std::unordered_map<const SerializableObject*, uint32_t> done_;
  std::unordered_set<const SerializableObject*> open_;
  uint32_t next_ = 0;
};

// A cursor over bytes that it does not own, so the vector must outlive the reader. pos_ moves only
// after a length check and never passes the end.
class BinaryIn {
 public:
  explicit BinaryIn(const std::vector<uint8_t>& data) : d_(data) {}

  void Header() {
    if (Byte() != kVersion) throw SerializeError("not a serialized object (unknown format version)");
  }
  // The root's type id without consuming it; 0 with `isNull` for a null root.
  const TypeInfo* PeekRoot(bool& isNull) {
    isNull = false;
    if (pos_ >= d_.size()) throw SerializeError("the data ends early");
    if (d_[pos_] == kNull) {
      isNull = true;
      return nullptr;
    }
    // Five bytes are the tag and the four-byte id. A reference tag is refused too, because nothing
    // has been read yet for a root to refer to.
    if (d_[pos_] != kNew || d_.size() - pos_ < 5) throw SerializeError("not a serialized object");
    uint32_t id = 0;
    for (int i = 0; i < 4; ++i) id |= uint32_t{d_[pos_ + 1 + static_cast<size_t>(i)]} << (8 * i);
    const TypeInfo* info = ById(id);
    if (!info) throw SerializeError("unknown record type id " + std::to_string(id));
    return info;
  }

  // Mirrors BinaryOut::Object, with the null and reference tags again handled before the depth
  // check.
  ObjPtr Object(int depth) {
    const uint8_t tag = Byte();
    if (tag == kNull) return nullptr;
    if (tag == kRef) {
      const uint32_t index = U32();
      // An object enters done_ only once it is complete, so data can't refer to an object still
      // being read and can't build a cycle.
      if (index >= done_.size()) throw SerializeError("a reference to an object not read yet");
      return done_[index];
    }
    if (tag != kNew) throw SerializeError("not a serialized object (bad tag)");
    if (depth > SerializeHelper::kMaxDepth) throw SerializeError("objects nest deeper than 64");
    const uint32_t id = U32();
    const TypeInfo* info = ById(id);
    if (!info) throw SerializeError("unknown record type id " + std::to_string(id));
    ObjPtr obj = info->make();
    for (const auto& f : info->fields)
      if (!f.set(*obj, Field(f, depth))) throw SerializeTypeError("field " + info->name + "." + f.name + " holds another record type");
    // Must stay after the field loop to match the writer's numbering.
    done_.push_back(obj);
    return obj;
  }

  void End() const {
    if (pos_ != d_.size()) throw SerializeError("trailing bytes after the object");
  }

 private:
  void Need(size_t n) const {
    // Compares with the bytes left instead of adding n to pos_, so a huge n can't wrap around and
    // pass.
    if (d_.size() - pos_ < n) throw SerializeError("the data ends early");
  }
  uint8_t Byte() {
    Need(1);
    return d_[pos_++];
  }
  uint32_t U32() {
    Need(4);
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{d_[pos_++]} << (8 * i);
    return v;
  }
  uint64_t U64() {
    Need(8);
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t{d_[pos_++]} << (8 * i);
    return v;
  }
  Value Field(const FieldInfo& f, int depth) {
    switch (f.kind) {
      case Kind::Bool: {
        const uint8_t b = Byte();
        if (b > 1) throw SerializeError("a bool is 0 or 1");
        return b == 1;
      }
      case Kind::Int32: return static_cast<int32_t>(U32());
      case Kind::Int64: return static_cast<int64_t>(U64());
      case Kind::Float: return std::bit_cast<float>(U32());
      case Kind::Double: return std::bit_cast<double>(U64());
      case Kind::String: {
        const uint32_t n = U32();
        Need(n);
        std::string s(reinterpret_cast<const char*>(d_.data() + pos_), n);
        pos_ += n;
        return s;
      }
      case Kind::Object: return Object(depth + 1);
      case Kind::ObjectList: {
        const uint32_t n = U32();
        // Checking before the reserve keeps a false count from asking for memory: a count of
        // 0x7FFFFFFF with no bytes left fails here.
        Need(n);  // every element takes at least one byte
        std::vector<ObjPtr> list;
        list.reserve(n);
        for (uint32_t i = 0; i < n; ++i) list.push_back(Object(depth + 1));
        return list;
      }
    }
    // Reached only when the kind matches none of the cases.
    throw SerializeError("bad field kind");
  }

  const std::vector<uint8_t>& d_;
  size_t pos_ = 0;
  std::vector<ObjPtr> done_;
};

// ---- XML ----

std::string FloatText(double v, bool single) {
  if (std::isnan(v)) return "NaN";
  // These spellings are the ones ParseNumber accepts when the text is read back.
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  char buf[64];
  // Without a precision, to_chars gives the shortest text that reads back to the same value. The
  // cast to float matters: 0.1f gives "0.1", while the same value as a double would need many more
  // digits.
  auto r = single ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(v)) : std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Trims white space and requires the rest to be one number. The field name in where serves only
// the error message.
template <class T>
T ParseNumber(std::string_view s, const std::string& where) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  if constexpr (std::is_floating_point_v<T>) {
    if (s == "NaN") return std::numeric_limits<T>::quiet_NaN();
    if (s == "INF") return std::numeric_limits<T>::infinity();
    if (s == "-INF") return -std::numeric_limits<T>::infinity();
  }
  // from_chars does not take a leading plus sign, so it is removed first.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  T v{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The end check refuses "12x", and the error code refuses values out of range, such as
  // 2147483648 for an int32_t.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) throw SerializeError("the value of " + where + " is not a number");
  return v;
}

// Fills node with the fields of obj, which must not be null. The open set holds only the ancestors
// of the current object, so a cycle is refused while a shared child is simply written again.
void WriteXml(pugi::xml_node node, const ObjPtr& obj, const TypeInfo& declared, int depth,
              std::unordered_set<const SerializableObject*>& open) {
  if (depth > SerializeHelper::kMaxDepth) throw SerializeError("objects nest deeper than 64");
  if (open.count(obj.get())) throw SerializeError("the object graph has a cycle");
  const TypeInfo& info = InfoOf(*obj);
  // The element doesn't record the object's own type, and the reader builds the declared one. A
  // derived object would lose its identity, so only an exact match is written.
  if (info.type != declared.type) throw SerializeError("a field of type " + declared.name + " holds a " + info.name);
  open.insert(obj.get());
  for (const auto& f : info.fields) {
    const Value v = f.get(*obj);
    switch (f.kind) {
      case Kind::Bool: node.append_child(f.name.c_str()).text() = std::get<bool>(v) ? "true" : "false"; break;
      case Kind::Int32: node.append_child(f.name.c_str()).text() = std::to_string(std::get<int32_t>(v)).c_str(); break;
      case Kind::Int64: node.append_child(f.name.c_str()).text() = std::to_string(std::get<int64_t>(v)).c_str(); break;
      case Kind::Float: node.append_child(f.name.c_str()).text() = FloatText(std::get<float>(v), true).c_str(); break;
      case Kind::Double: node.append_child(f.name.c_str()).text() = FloatText(std::get<double>(v), false).c_str(); break;
      case Kind::String: node.append_child(f.name.c_str()).text() = std::get<std::string>(v).c_str(); break;
      case Kind::Object:
        // A null child writes no element, and on reading the absent field keeps its default.
        if (const auto& child = std::get<ObjPtr>(v)) WriteXml(node.append_child(f.name.c_str()), child, *ByType(f.child), depth + 1, open);
        break;
      case Kind::ObjectList: {
        auto list = node.append_child(f.name.c_str());
        const TypeInfo& item = *ByType(f.child);
        for (const auto& child : std::get<std::vector<ObjPtr>>(v)) {
          // A null item still gets an element, so the list keeps its length and positions: two
          // leaves and a null read back as three items.
          auto element = list.append_child(item.name.c_str());
          if (child) WriteXml(element, child, item, depth + 1, open);
          else element.append_attribute("xsi:nil") = "true";
        }
        break;
      }
    }
  }
  open.erase(obj.get());
}

// Matches the literal prefix and the value "true" only; a missing attribute gives an empty text
// and so counts as not nil.
bool IsNil(pugi::xml_node node) { return std::string_view(node.attribute("xsi:nil").value()) == "true"; }

// Looks up each registered field by name, so the order of elements doesn't matter and elements
// that match no field are ignored. If a name occurs twice, the first one is used.
ObjPtr ReadXmlObject(pugi::xml_node node, const TypeInfo& info, int depth) {
  if (depth > SerializeHelper::kMaxDepth) throw SerializeError("objects nest deeper than 64");
  ObjPtr obj = info.make();
  for (const auto& f : info.fields) {
    pugi::xml_node e = node.child(f.name.c_str());
    if (!e) continue;  // absent fields keep their defaults
    const std::string where = info.name + "." + f.name;
    // The view points into the XML document, so strings are copied out of it below.
    const std::string_view text = e.text().get();
    Value v;
    switch (f.kind) {
      case Kind::Bool:
        if (text == "true" || text == "1") v = true;
        else if (text == "false" || text == "0") v = false;
        else throw SerializeError("the value of " + where + " is not a bool");
        break;
      case Kind::Int32: v = ParseNumber<int32_t>(text, where); break;
      case Kind::Int64: v = ParseNumber<int64_t>(text, where); break;
      case Kind::Float: v = ParseNumber<float>(text, where); break;
      case Kind::Double: v = ParseNumber<double>(text, where); break;
      case Kind::String: v = std::string(text); break;
      case Kind::Object: v = IsNil(e) ? nullptr : ReadXmlObject(e, *ByType(f.child), depth + 1); break;
      case Kind::ObjectList: {
        const TypeInfo& item = *ByType(f.child);
        std::vector<ObjPtr> list;
        // Only children named after the item type are taken; other elements in the list are
        // skipped.
        for (auto c : e.children(item.name.c_str())) list.push_back(IsNil(c) ? nullptr : ReadXmlObject(c, item, depth + 1));
        v = std::move(list);
        break;
      }
    }
    // The result needs no check: children were made from the field's declared type, so the
    // setter's cast succeeds.
    f.set(*obj, std::move(v));
  }
  return obj;
}

// Collects the output of doc.save, which may arrive in several pieces, so each call appends.
struct XmlBytes : pugi::xml_writer {
  std::vector<uint8_t> out;
  void write(const void* data, size_t size) override {
    const auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + size);
  }
};

}  // namespace

// ASCII turns each byte above 0x7F into a question mark, and Unicode means UTF-16 with the low
// byte first.
std::string SerializeHelper::ConvertToString(const std::vector<uint8_t>& data, Encoding encoding) {
  switch (encoding) {
    case Encoding::ASCII: {
      std::string s(data.begin(), data.end());
      for (char& c : s)
        if (static_cast<unsigned char>(c) >= 0x80) c = '?';
      return s;
    }
    case Encoding::Unicode: {
      std::u16string u(data.size() / 2, u'\0');
      for (size_t i = 0; i < u.size(); ++i) u[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
      std::string s = base::FromUtf16(u);
      // An odd last byte is half a code unit; it becomes one replacement character (U+FFFD)
      // instead of being dropped.
      if (data.size() % 2) s += "\xEF\xBF\xBD";
      return s;
    }
    case Encoding::UTF8: break;
  }
  return DecodeUtf8Lenient(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

std::vector<uint8_t> SerializeHelper::ConvertToByte(std::string_view str, Encoding encoding) {
  switch (encoding) {
    case Encoding::ASCII: {
      std::vector<uint8_t> out;
      // Works on UTF-16 units, so é gives one question mark, but a character outside the basic
      // plane is two units and gives two.
      for (char16_t c : base::ToUtf16(str)) out.push_back(c < 0x80 ? static_cast<uint8_t>(c) : '?');
      return out;
    }
    case Encoding::Unicode: {
      std::vector<uint8_t> out;
      for (char16_t c : base::ToUtf16(str)) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(static_cast<uint8_t>(c >> 8));
      }
      return out;
    }
    case Encoding::UTF8: break;
  }
  // The text is decoded even though the result is UTF-8 again, so malformed input is not passed on
  // as it stands.
  const std::string s = DecodeUtf8Lenient(str);
  return std::vector<uint8_t>(s.begin(), s.end());
}

std::vector<uint8_t> SerializeHelper::SerializeToBinary(const std::shared_ptr<SerializableObject>& obj) {
  BinaryOut out;
  out.bytes.push_back(kVersion);
  out.Object(obj, 1);
  // A member of a local is not moved implicitly on return; without std::move the whole buffer
  // would be copied.
  return std::move(out.bytes);
}

std::shared_ptr<SerializableObject> SerializeHelper::DeserializeWithBinary(const std::vector<uint8_t>& data) {
  // typeid(void) stands for any registered root type.
  return ReadBinary(data, typeid(void));
}

std::shared_ptr<SerializableObject> SerializeHelper::ReadBinary(const std::vector<uint8_t>& data, std::type_index want) {
  BinaryIn in(data);
  in.Header();
  // Compares the root's type before anything is built. The typed caller uses a static cast, which
  // is valid only because this match is exact. Peeking doesn't move the cursor, so Object reads
  // the same tag again.
  if (want != typeid(void)) {
    const TypeInfo* wanted = ByType(want);
    if (!wanted) throw SerializeTypeError("the type asked for is not a declared record type");
    bool isNull = false;
    const TypeInfo* root = in.PeekRoot(isNull);
    if (!isNull && root->type != want) throw SerializeTypeError("the data holds a " + root->name + ", not a " + wanted->name);
  }
  ObjPtr obj = in.Object(1);
  in.End();
  return obj;
}

std::vector<uint8_t> SerializeHelper::SerializeToXml(const std::shared_ptr<SerializableObject>& obj) {
  if (!obj) throw std::invalid_argument("SerializeToXml: the object is null");
  const TypeInfo& info = InfoOf(*obj);
  pugi::xml_document doc;
  auto root = doc.append_child(info.name.c_str());
  // Declares the prefix of the xsi:nil attributes that null list items carry.
  root.append_attribute("xmlns:xsi") = "http://www.w3.org/2001/XMLSchema-instance";
  std::unordered_set<const SerializableObject*> open;
  WriteXml(root, obj, info, 1, open);
  XmlBytes out;
  // The declaration is left out here because the fixed one below is put in front; otherwise the
  // text could have two.
  doc.save(out, "  ", pugi::format_default | pugi::format_no_declaration, pugi::encoding_utf8);
  std::string head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  out.out.insert(out.out.begin(), head.begin(), head.end());
  return std::move(out.out);
}

std::shared_ptr<SerializableObject> SerializeHelper::ReadXml(const std::vector<uint8_t>& data, std::type_index want) {
  const TypeInfo* info = ByType(want);
  if (!info) throw SerializeTypeError("the type asked for is not a declared record type");
  pugi::xml_document doc;
  // pugixml drops a document type by default. The extra flag keeps it as a node, so the loop below
  // can find and refuse it.
  auto result = doc.load_buffer(data.data(), data.size(), pugi::parse_default | pugi::parse_doctype, pugi::encoding_utf8);
  if (!result) throw SerializeError(std::string("not XML: ") + result.description());
  for (auto node : doc.children())
    if (node.type() == pugi::node_doctype) throw SerializeError("a document type is not read");
  pugi::xml_node root = doc.document_element();
  if (std::string_view(root.name()) != info->name) throw SerializeTypeError("the XML holds a " + std::string(root.name()) + ", not a " + info->name);
  // Checked after the name, so a nil root of another type is still an error.
  if (IsNil(root)) return nullptr;
  return ReadXmlObject(root, *info, 1);
}
