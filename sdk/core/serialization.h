/*
 * Wraps a shared list or dictionary as a record, so that a field table gives it JSON mapping and
 * debug text. The list form maps its one member directly. The dictionary form goes through two
 * parallel arrays: a read fills them and a hook then builds the dictionary, while writing and
 * printing take the pairs from the dictionary whenever there is one. Constructors and accessors
 * pass the shared pointer on, so caller and wrapper work on the same container.
 */
#pragma once
// Containers for the JSON mapper: a list as {"target": [...]}, a dictionary as the arrays "keys"
// and "values".
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "sdk/core/serialize_internal.h"

namespace com::zarn::sdk {

// Serialization<TKey, TValue> wraps a dictionary as the arrays "keys" and "values".
template <class TKey, class TValue = void>
class Serialization;

template <class T>
class Serialization<T, void> : public SerializeBase {
 public:
  Serialization() = default;
  explicit Serialization(Array<T> p_target) : target(std::move(p_target)) {}
  Array<T> target;
  Array<T> ToList() const { return target; }

  static const FieldTable<Serialization>& Fields() {
    static const FieldTable<Serialization> table = [] {
      FieldTable<Serialization> t("Serialization");
      t.Field("target", &Serialization::target);
      return t;
    }();
    return table;
  }
  std::string ToString() const override { return Fields().DebugText(*this); }
};

template <class K, class V>
class Serialization : public SerializeBase {
 public:
  using Map = base::Dictionary<K, V>;
  Serialization() = default;
  explicit Serialization(std::shared_ptr<Map> p_target) : target(std::move(p_target)) {}

  std::shared_ptr<Map> target;
  // The two arrays as they were read, repeated keys and surplus elements included. The constructor
  // that takes a dictionary leaves both null, and they are written out only while target is null.
  Array<K> keys;
  Array<V> values;

  std::shared_ptr<Map> ToDictionary() const { return target; }

  static const FieldTable<Serialization>& Fields() {
    static const FieldTable<Serialization> table = [] {
      using E = typename FieldTable<Serialization>::Entry;
      FieldTable<Serialization> t("Serialization");
      // Computed makes this entry print-only: "target" shows up in the debug text but is neither
      // written to the JSON nor read from it.
      t.Computed("target", [](const Serialization& r) { return r.target; });
      // Written from the dictionary, in its order; read into the lists.
      t.Custom(E{"keys", kPlainField,
                 [](Serialization& r, const nlohmann::json& j) { json_field::Traits<Array<K>>::Read(j, r.keys, "keys"); },
                 [](const Serialization& r, nlohmann::ordered_json& o) { o["keys"] = json_field::Traits<Array<K>>::Write(r.Keys()); },
                 [](const Serialization& r, std::string& out) { debug_text::Append(out, r.Keys()); },
                 [](Serialization& r) { return json_field::MakeSinkFor(r.keys, "keys"); }});
      t.Custom(E{"values", kPlainField,
                 [](Serialization& r, const nlohmann::json& j) { json_field::Traits<Array<V>>::Read(j, r.values, "values"); },
                 [](const Serialization& r, nlohmann::ordered_json& o) { o["values"] = json_field::Traits<Array<V>>::Write(r.Values()); },
                 [](const Serialization& r, std::string& out) { debug_text::Append(out, r.Values()); },
                 [](Serialization& r) { return json_field::MakeSinkFor(r.values, "values"); }});
      // A new dictionary from the pairs; extra elements of the longer list are dropped and a
      // repeated key takes its last value.
      t.AfterRead([](Serialization& r) {
        // The hook also runs when both arrays are missing, so a read leaves an empty dictionary,
        // not null. With keys [a, b, a] and values [1, 2, 3, 4], n is 3 and the result is a=3,
        // b=2.
        auto map = std::make_shared<Map>();
        size_t n = std::min(r.keys ? r.keys->size() : 0, r.values ? r.values->size() : 0);
        map->Reserve(n);
        for (size_t i = 0; i < n; ++i) map->Set((*r.keys)[i], (*r.values)[i]);
        r.target = std::move(map);
      });
      return t;
    }();
    return table;
  }
  std::string ToString() const override { return Fields().DebugText(*this); }

 private:
  // Keys() and Values() must walk the dictionary in the same order, since position i of both lists
  // has to belong to one pair.
  Array<K> Keys() const {
    if (!target) return keys;
    auto out = std::make_shared<std::vector<K>>();
    out->reserve(target->Count());
    for (const auto& kv : *target) out->push_back(kv.first);
    return out;
  }
  Array<V> Values() const {
    if (!target) return values;
    auto out = std::make_shared<std::vector<V>>();
    out->reserve(target->Count());
    for (const auto& kv : *target) out->push_back(kv.second);
    return out;
  }
};

}  // namespace com::zarn::sdk
