/*
 * Parses JSON into a checked tree of nodes and builds copies of that tree in the scene. Parsing
 * rejects unknown component types and property names early, but property values are converted only
 * when a copy is made, since a value may refer to an object of that copy. Instantiate therefore
 * works in two passes: Build creates the inactive objects with their components, then the
 * registered setters fill in the properties. Both stages look types up in the one ComponentTypes
 * table, so a type must stay registered for as long as templates using it are instantiated.
 */
#include "engine/assets/templates.h"

#include <cmath>
#include <limits>
#include <utility>

#include "engine/engine.h"
#include "engine/log.h"

namespace engine {

SceneObject& TemplateContext::Object(const std::string& path) const {
  if (path.empty()) return root_;
  auto t = root_.transform()->Find(path);
  auto p = t.Get();
  if (!p || !p->owner()) throw TemplateError("no object at " + path);
  return *p->owner();
}

std::map<std::string, ComponentTypes::Type>& ComponentTypes::Table() {
  static std::map<std::string, Type> table;
  return table;
}

// The pointer leads into the map, so it survives the registration of other types but dangles once
// this name is unregistered.
const ComponentTypes::Type* ComponentTypes::Find(const std::string& name) {
  auto it = Table().find(name);
  return it == Table().end() ? nullptr : &it->second;
}

// Parsed templates keep just the type's name, so instantiating one that uses this type throws from
// now on.
void ComponentTypes::Unregister(const std::string& name) { Table().erase(name); }

namespace {
TemplateAssets::Loader& AssetLoader() {
  static TemplateAssets::Loader loader;
  return loader;
}
}  // namespace

void TemplateAssets::SetLoader(Loader loader) { AssetLoader() = std::move(loader); }

Ref<Asset> TemplateAssets::Load(const std::string& path, const Accept& accept) {
  // An empty std::function tests false, so this falls through to Resources until SetLoader has
  // installed something.
  if (const auto& loader = AssetLoader()) return loader(path, accept);
  return Resources::LoadTyped(path, accept);
}

namespace {

// The path of a node below the root, kept as links to the parents' names; the text is made only
// for an error.
struct PathLink {
  // Links point into the ParseNode calls still on the stack, so they are valid only while that
  // recursion runs.
  const PathLink* up;
  const std::string& name;
};

// Links run from the node up to the root, so names are gathered first and joined in reverse. The
// root's own name is included: a Label under Panel gives "Panel/Label". A null link gives an empty
// text.
std::string PathText(const PathLink* at) {
  std::vector<const std::string*> names;
  for (; at; at = at->up) names.push_back(&at->name);
  std::string out;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!out.empty()) out += '/';
    out += **it;
  }
  return out;
}

Vector2 ReadVec2(const nlohmann::json& v) {
  if (!v.is_array() || v.size() < 2) throw TemplateError("needs [x, y]");
  return {ReadFloat(v[0]), ReadFloat(v[1])};
}

Vector3 ReadVec3(const nlohmann::json& v) {
  if (!v.is_array() || v.size() < 2) throw TemplateError("needs [x, y] or [x, y, z]");
  return {ReadFloat(v[0]), ReadFloat(v[1]), v.size() > 2 ? ReadFloat(v[2]) : 0.0f};
}

Template::TransformSpec ParseTransform(const nlohmann::json& j) {
  Template::TransformSpec t;
  if (!j.is_object()) throw TemplateError("a transform must be an object");
  // A missing key leaves the optional empty, which ApplyTransform takes as "keep the object's own
  // value". Errors gain the key here, as in "transform pivot needs [x, y]", and the template name
  // and node path in ParseNode.
  auto read = [&](const char* key, auto& field, auto reader) {
    if (!j.contains(key)) return;
    try {
      field = reader(j.at(key));
    } catch (const TemplateError& e) {
      throw TemplateError(std::string("transform ") + key + " " + e.what());
    }
  };
  read("anchorMin", t.anchorMin, ReadVec2);
  read("anchorMax", t.anchorMax, ReadVec2);
  read("pivot", t.pivot, ReadVec2);
  read("sizeDelta", t.sizeDelta, ReadVec2);
  read("anchoredPosition", t.anchoredPosition, ReadVec2);
  read("position", t.position, ReadVec3);
  read("euler", t.euler, ReadVec3);
  read("scale", t.scale, ReadVec3);
  return t;
}

Template::Node ParseNode(const std::string& templ, const nlohmann::json& j, const PathLink* parent, int depth) {
  auto fail = [&](const std::string& what, const PathLink* at) {
    std::string where = PathText(at);
    throw TemplateError(templ + ": " + what + (where.empty() ? std::string() : " at " + where));
  };
  // The root has depth 1, so a node at depth 257 is refused. Its name has not been read yet, so
  // the error gives the parent's path.
  if (depth > Template::kMaxDepth) fail("nodes nested deeper than " + std::to_string(Template::kMaxDepth) + " levels", parent);
  if (!j.is_object()) fail("a node must be an object", parent);
  Template::Node n;
  n.name = j.value("name", std::string("GameObject"));
  n.active = j.value("active", true);
  n.rect = j.value("rect", false);
  PathLink here{parent, n.name};
  try {
    if (j.contains("layer")) n.layer = ReadInteger<int>(j.at("layer"));
  } catch (const TemplateError& e) {
    fail(std::string("layer ") + e.what(), &here);
  }
  try {
    if (j.contains("transform")) n.transform = ParseTransform(j.at("transform"));
  } catch (const TemplateError& e) {
    fail(e.what(), &here);
  }
  if (j.contains("components")) {
    for (const auto& c : j.at("components")) {
      Template::ComponentSpec desc;
      desc.type = c.at("type").get<std::string>();
      const auto* type = ComponentTypes::Find(desc.type);
      if (!type) fail("unknown component type " + desc.type, &here);
      if (c.contains("props")) {
        const auto& props = c.at("props");
        // Checked before the assignment below, because copying a JSON value recurses through its
        // levels.
        if (!DepthWithin(props, Template::kMaxDepth)) fail("properties of " + desc.type + " nested too deep", &here);
        desc.props = props;
      } else {
        desc.props = nlohmann::json::object();
      }
      // Only the property names are checked here. An array instead of an object fails too, because
      // items() yields its indexes as keys: [1] on a Button is reported as "Button.0".
      for (const auto& [key, value] : desc.props.items())
        if (!type->props.count(key)) fail("unknown property " + desc.type + "." + key, &here);
      n.components.push_back(std::move(desc));
    }
  }
  if (j.contains("children"))
    for (const auto& c : j.at("children")) n.children.push_back(ParseNode(templ, c, &here, depth + 1));
  return n;
}

// The object's actual transform type decides which values count: a RectTransform ignores position,
// and a plain Transform ignores the anchors, pivot and sizes. Each fallback is read just before
// its own setter, so it sees what the earlier setters left.
void ApplyTransform(const Template::Node& n, Transform& t) {
  const auto& given = n.transform;
  if (auto* rt = dynamic_cast<RectTransform*>(&t)) {
    rt->SetAnchorMin(given.anchorMin.value_or(rt->anchorMin()));
    rt->SetAnchorMax(given.anchorMax.value_or(rt->anchorMax()));
    rt->SetPivot(given.pivot.value_or(rt->pivot()));
    rt->SetSizeDelta(given.sizeDelta.value_or(rt->sizeDelta()));
    rt->SetAnchoredPosition(given.anchoredPosition.value_or(rt->anchoredPosition()));
  } else {
    t.SetLocalPosition(given.position.value_or(t.localPosition()));
  }
  t.SetLocalEulerAngles(given.euler.value_or(t.localEulerAngles()));
  t.SetLocalScale(given.scale.value_or(t.localScale()));
}

// comps runs parallel to node->components: comps[i] was made from spec i, and Instantiate pairs
// them by index.
struct Built {
  const Template::Node* node;
  SceneObject* obj;
  std::vector<std::shared_ptr<Component>> comps;
};

// Adds the node's object (first) and its subtree to `built`; the caller destroys built[0] when
// this throws.
Ref<SceneObject> Build(const Template::Node& n, const Ref<Transform>& parent, std::vector<Built>& built) {
  auto obj = SceneObject::Create(n.name, n.rect);
  // Switched off before it gets a parent or components, so nothing wakes half built. A child gets
  // its own flag once its subtree is complete, while its parent is still off.
  obj->SetActive(false);
  if (!parent.IsNull()) obj->transform()->SetParent(parent, false);
  built.push_back(Built{&n, obj.Get().get(), {}});
  const size_t at = built.size() - 1;
  obj->set_layer(n.layer);
  ApplyTransform(n, obj->transformRef());
  for (const auto& desc : n.components) {
    const auto* type = ComponentTypes::Find(desc.type);
    if (!type) throw TemplateError("component type " + desc.type + " is no longer registered");
    auto c = type->make();
    obj->AddComponentInstance(c);
    built[at].comps.push_back(c);
  }
  for (const auto& child : n.children) {
    auto c = Build(child, obj->transform(), built);
    c->SetActive(child.active);
  }
  return obj;
}

}  // namespace

float ReadFloat(const nlohmann::json& j) {
  if (!j.is_number()) throw TemplateError(std::string("not a number: ") + j.type_name());
  double d = j.get<double>();
  // Converting a double beyond float's range is undefined, so 1e39 is refused. A value such as 0.1
  // passes and is rounded.
  if (std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
    throw TemplateError("number out of float range: " + j.dump());
  return static_cast<float>(d);
}

std::shared_ptr<Template> Template::Parse(const std::string& name, const nlohmann::json& doc) {
  auto t = std::make_shared<Template>();
  // Only the JSON library's exceptions need the name added; errors from ParseNode already carry
  // it.
  try {
    t->root_ = ParseNode(name, doc, nullptr, 1);
  } catch (const nlohmann::json::exception& e) {
    throw TemplateError(name + ": " + e.what());
  }
  t->set_name(name);
  return t;
}

Ref<SceneObject> Template::Instantiate(const Ref<Transform>& parent) const {
  std::vector<Built> built;
  Ref<SceneObject> root;
  try {
    // Built without the given parent, so a copy that fails halfway has never been attached to it.
    root = Build(root_, {}, built);
    TemplateContext ctx(*root.Get());
    // Runs after the whole tree exists, so a "ref" may name an object or component that comes
    // later in the template.
    for (auto& b : built)
      for (size_t i = 0; i < b.comps.size(); ++i) {
        const auto& desc = b.node->components[i];
        const auto* type = ComponentTypes::Find(desc.type);
        if (!type) throw TemplateError("component type " + desc.type + " is no longer registered");
        for (const auto& [key, value] : desc.props.items()) {
          auto setter = type->props.find(key);
          if (setter == type->props.end()) throw TemplateError("unknown property " + desc.type + "." + key);
          try {
            setter->second(*b.comps[i], value, ctx);
          } catch (const std::exception& e) {
            throw TemplateError("property " + desc.type + "." + key + ": " + e.what());
          }
        }
      }
  } catch (const std::exception& e) {
    // Build records the root first, so front() is the top of the copy. The list is empty if
    // creating the root itself failed.
    if (!built.empty()) Engine::Get().DestroyImmediate(built.front().obj);
    throw TemplateError(name() + ": " + e.what());
  }
  root->set_name(root_.name + "(Clone)");
  if (!parent.IsNull()) root->transform()->SetParent(parent, false);
  // Comes last, so the copy has its properties, name and parent by the time it becomes active.
  root->SetActive(root_.active);
  return root;
}

Ref<SceneObject> Instantiate(const Ref<Template>& templ, const Ref<Transform>& parent) {
  auto t = templ.Get();
  if (!t) throw NullReferenceError();
  return t->Instantiate(parent);
}

}  // namespace engine
