#pragma once
// Templates: JSON trees of scene objects with their transforms, components and properties.
//
//   {"name": "Panel", "active": true, "layer": 5, "rect": true,
//    "transform": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
//    "components": [{"type": "Button", "props": {"target": {"ref": "Label"}, "icon": {"asset": "ui/icon"}}}],
//    "children": [ ...nodes... ]}
//
// Component types are registered by name with a factory and property setters; an unknown type
// or property is a load error naming the template. A template is parsed once and instantiated
// as often as needed; {"ref": "a/b"} names an object of the same copy by its path below the
// root ("" is the root), {"asset": "path"} a resource.
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/assets/assets.h"
#include "engine/scene.h"

namespace engine {

class TemplateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a property setter can resolve while a copy is being built.
class TemplateContext {
 public:
  explicit TemplateContext(SceneObject& root) : root_(root) {}
  // The object at a path below the copy's root; throws TemplateError when absent.
  SceneObject& Object(const std::string& path) const;
  SceneObject& root() const { return root_; }

 private:
  SceneObject& root_;
};

namespace detail {
template <class T>
struct IsRef : std::false_type {};
template <class T>
struct IsRef<Ref<T>> : std::true_type {
  using type = T;
};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {
  using type = T;
};
}  // namespace detail

// Checked number conversions: throw TemplateError for anything the target cannot hold exactly.
// An integer takes only integral values inside its type (5 and 5.0, not 5.5, 1e300 or true); a
// float takes any number inside its range.
template <class I>
I ReadInteger(const nlohmann::json& j) {
  static_assert(std::is_integral_v<I> && !std::is_same_v<I, bool>);
  auto fail = [&]() -> I { throw TemplateError(std::string("not an integer in range: ") + (j.is_number() ? j.dump() : j.type_name())); };
  if (j.is_number_unsigned()) {
    auto v = j.get<uint64_t>();
    return std::in_range<I>(v) ? static_cast<I>(v) : fail();
  }
  if (j.is_number_integer()) {
    auto v = j.get<int64_t>();
    return std::in_range<I>(v) ? static_cast<I>(v) : fail();
  }
  if (j.is_number_float()) {
    double d = j.get<double>();
    // [min, 2^digits) is exact in a double for every integer type.
    const double upper = std::ldexp(1.0, std::numeric_limits<I>::digits);
    const double lower = static_cast<double>(std::numeric_limits<I>::min());
    if (!std::isfinite(d) || d != std::trunc(d) || d < lower || d >= upper) return fail();
    return static_cast<I>(d);
  }
  return fail();
}
float ReadFloat(const nlohmann::json& j);

// Where {"asset": path} references of templates are read: packaged resources unless a loader
// is installed (the resource manager installs one that reads bundles first).
class TemplateAssets {
 public:
  using Accept = std::function<bool(const Asset&)>;
  using Loader = std::function<Ref<Asset>(const std::string& path, const Accept& accept)>;
  static void SetLoader(Loader loader);
  static Ref<Asset> Load(const std::string& path, const Accept& accept);
};

// Converts a JSON property value into a field; throws TemplateError on a mismatch.
template <class V>
void ReadProperty(const nlohmann::json& j, V& out, const TemplateContext& ctx);

class ComponentTypes {
 public:
  using Factory = std::function<std::shared_ptr<Component>()>;
  using Setter = std::function<void(Component&, const nlohmann::json&, const TemplateContext&)>;

  struct Type {
    std::string name;
    Factory make;
    std::map<std::string, Setter> props;
  };

  template <class T>
  class Builder {
   public:
    explicit Builder(Type& t) : t_(t) {}
    template <class F>
    Builder& Prop(const std::string& name, F T::*field) {
      t_.props[name] = [field](Component& c, const nlohmann::json& j, const TemplateContext& ctx) {
        ReadProperty(j, static_cast<T&>(c).*field, ctx);
      };
      return *this;
    }
    Builder& Prop(const std::string& name, std::function<void(T&, const nlohmann::json&, const TemplateContext&)> set) {
      t_.props[name] = [set](Component& c, const nlohmann::json& j, const TemplateContext& ctx) { set(static_cast<T&>(c), j, ctx); };
      return *this;
    }

   private:
    Type& t_;
  };

  template <class T>
  static Builder<T> Register(const std::string& name) {
    auto& t = Table()[name];
    t.name = name;
    t.make = [] {
      auto c = std::make_shared<T>();
      c->template MarkCopyableAs<T>();
      return std::static_pointer_cast<Component>(c);
    };
    t.props.clear();
    return Builder<T>(t);
  }
  static const Type* Find(const std::string& name);
  static void Unregister(const std::string& name);

 private:
  static std::map<std::string, Type>& Table();
};

class Template : public Asset {
 public:
  struct ComponentSpec {
    std::string type;
    nlohmann::json props;
  };
  // Transform values given by the template; the others keep the new object's own.
  struct TransformSpec {
    std::optional<Vector2> anchorMin, anchorMax, pivot, sizeDelta, anchoredPosition;
    std::optional<Vector3> position, euler, scale;
  };
  struct Node {
    std::string name;
    bool active = true;
    int layer = 0;
    bool rect = false;
    TransformSpec transform;
    std::vector<ComponentSpec> components;
    std::vector<Node> children;
  };

  // Deepest node nesting (the root is level 1) and deepest property value a template may have.
  static constexpr int kMaxDepth = 256;

  // Parses and checks types, properties, layers and transforms; throws TemplateError naming `name`.
  static std::shared_ptr<Template> Parse(const std::string& name, const nlohmann::json& doc);
  const Node& root() const { return root_; }

  // A new copy at the scene root or under `parent`; it wakes as a whole once built. Throws only
  // TemplateError (naming the template, and the property when a value is bad); a failed copy
  // leaves nothing behind.
  Ref<SceneObject> Instantiate(const Ref<Transform>& parent = {}) const;

 private:
  Node root_;
};

Ref<SceneObject> Instantiate(const Ref<Template>& templ, const Ref<Transform>& parent = {});

template <class V>
void ReadProperty(const nlohmann::json& j, V& out, const TemplateContext& ctx) {
  try {
    if constexpr (std::is_same_v<V, bool> || std::is_same_v<V, std::string>) {
      out = j.get<V>();
    } else if constexpr (std::is_integral_v<V>) {
      out = ReadInteger<V>(j);
    } else if constexpr (std::is_same_v<V, float>) {
      out = ReadFloat(j);
    } else if constexpr (std::is_floating_point_v<V>) {
      if (!j.is_number()) throw TemplateError(std::string("not a number: ") + j.type_name());
      out = j.get<V>();
    } else if constexpr (std::is_enum_v<V>) {
      out = static_cast<V>(ReadInteger<std::underlying_type_t<V>>(j));
    } else if constexpr (std::is_same_v<V, Vector2>) {
      out = {ReadFloat(j.at(0)), ReadFloat(j.at(1))};
    } else if constexpr (std::is_same_v<V, Vector3>) {
      out = {ReadFloat(j.at(0)), ReadFloat(j.at(1)), j.size() > 2 ? ReadFloat(j.at(2)) : 0.0f};
    } else if constexpr (std::is_same_v<V, Color>) {
      out = {ReadFloat(j.at(0)), ReadFloat(j.at(1)), ReadFloat(j.at(2)), j.size() > 3 ? ReadFloat(j.at(3)) : 1.0f};
    } else if constexpr (detail::IsRef<V>::value) {
      using T = typename detail::IsRef<V>::type;
      if (j.is_null()) {
        out = V();
      } else if (j.contains("ref")) {
        SceneObject& o = ctx.Object(j.at("ref").get<std::string>());
        if constexpr (std::is_same_v<T, SceneObject>) {
          out = Ref<SceneObject>(&o);
        } else if constexpr (std::is_base_of_v<Component, T>) {
          out = o.GetComponent<T>();
          if (out.IsNull()) throw TemplateError("no component of that type at " + j.at("ref").get<std::string>());
        } else {
          throw TemplateError("a reference to an object must name a scene object or a component");
        }
      } else if (j.contains("asset")) {
        if constexpr (std::is_base_of_v<Asset, T>) {
          out = TemplateAssets::Load(j.at("asset").get<std::string>(), [](const Asset& a) { return dynamic_cast<const T*>(&a) != nullptr; })
                    .template As<T>();
        } else {
          throw TemplateError("an asset reference must name an asset type");
        }
      } else {
        throw TemplateError("a reference needs \"ref\" or \"asset\"");
      }
    } else if constexpr (detail::IsVector<V>::value) {
      out.clear();
      for (const auto& e : j) {
        typename detail::IsVector<V>::type v{};
        ReadProperty(e, v, ctx);
        out.push_back(std::move(v));
      }
    } else {
      static_assert(sizeof(V) == 0, "no template reader for this property type");
    }
  } catch (const nlohmann::json::exception& e) {
    throw TemplateError(std::string("bad property value: ") + e.what());
  }
}

}  // namespace engine
