#include "engine/assets/templates.h"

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

const ComponentTypes::Type* ComponentTypes::Find(const std::string& name) {
  auto it = Table().find(name);
  return it == Table().end() ? nullptr : &it->second;
}

void ComponentTypes::Unregister(const std::string& name) { Table().erase(name); }

namespace {

Vector2 Vec2(const nlohmann::json& j, const char* key, Vector2 def) {
  if (!j.contains(key)) return def;
  const auto& v = j.at(key);
  return {v.at(0).get<float>(), v.at(1).get<float>()};
}

Vector3 Vec3(const nlohmann::json& j, const char* key, Vector3 def) {
  if (!j.contains(key)) return def;
  const auto& v = j.at(key);
  return {v.at(0).get<float>(), v.at(1).get<float>(), v.size() > 2 ? v.at(2).get<float>() : 0.0f};
}

Template::Node ParseNode(const std::string& templ, const nlohmann::json& j, const std::string& where) {
  if (!j.is_object()) throw TemplateError(templ + ": a node must be an object at " + where);
  Template::Node n;
  n.name = j.value("name", std::string("GameObject"));
  n.active = j.value("active", true);
  n.layer = j.value("layer", 0);
  n.rect = j.value("rect", false);
  n.transform = j.value("transform", nlohmann::json::object());
  std::string here = where.empty() ? n.name : where + "/" + n.name;
  if (j.contains("components")) {
    for (const auto& c : j.at("components")) {
      Template::ComponentSpec desc;
      desc.type = c.at("type").get<std::string>();
      desc.props = c.value("props", nlohmann::json::object());
      const auto* type = ComponentTypes::Find(desc.type);
      if (!type) throw TemplateError(templ + ": unknown component type " + desc.type + " at " + here);
      for (const auto& [key, value] : desc.props.items())
        if (!type->props.count(key)) throw TemplateError(templ + ": unknown property " + desc.type + "." + key + " at " + here);
      n.components.push_back(std::move(desc));
    }
  }
  if (j.contains("children"))
    for (const auto& c : j.at("children")) n.children.push_back(ParseNode(templ, c, here));
  return n;
}

void ApplyTransform(const Template::Node& n, Transform& t) {
  const auto& j = n.transform;
  if (auto* rt = dynamic_cast<RectTransform*>(&t)) {
    rt->SetAnchorMin(Vec2(j, "anchorMin", rt->anchorMin()));
    rt->SetAnchorMax(Vec2(j, "anchorMax", rt->anchorMax()));
    rt->SetPivot(Vec2(j, "pivot", rt->pivot()));
    rt->SetSizeDelta(Vec2(j, "sizeDelta", rt->sizeDelta()));
    rt->SetAnchoredPosition(Vec2(j, "anchoredPosition", rt->anchoredPosition()));
  } else {
    t.SetLocalPosition(Vec3(j, "position", t.localPosition()));
  }
  t.SetLocalEulerAngles(Vec3(j, "euler", t.localEulerAngles()));
  t.SetLocalScale(Vec3(j, "scale", t.localScale()));
}

struct Built {
  const Template::Node* node;
  SceneObject* obj;
  std::vector<std::shared_ptr<Component>> comps;
};

Ref<SceneObject> Build(const Template::Node& n, const Ref<Transform>& parent, std::vector<Built>& built) {
  auto obj = SceneObject::Create(n.name, n.rect);
  obj->SetActive(false);
  if (!parent.IsNull()) obj->transform()->SetParent(parent, false);
  obj->set_layer(n.layer);
  ApplyTransform(n, obj->transformRef());
  Built b{&n, obj.Get().get(), {}};
  for (const auto& desc : n.components) {
    auto c = ComponentTypes::Find(desc.type)->make();
    obj->AddComponentInstance(c);
    b.comps.push_back(c);
  }
  built.push_back(std::move(b));
  for (const auto& child : n.children) {
    auto c = Build(child, obj->transform(), built);
    c->SetActive(child.active);
  }
  return obj;
}

}  // namespace

std::shared_ptr<Template> Template::Parse(const std::string& name, const nlohmann::json& doc) {
  auto t = std::make_shared<Template>();
  try {
    t->root_ = ParseNode(name, doc, "");
  } catch (const nlohmann::json::exception& e) {
    throw TemplateError(name + ": " + e.what());
  }
  t->set_name(name);
  return t;
}

Ref<SceneObject> Template::Instantiate(const Ref<Transform>& parent) const {
  std::vector<Built> built;
  auto root = Build(root_, {}, built);
  try {
    TemplateContext ctx(*root.Get());
    for (auto& b : built)
      for (size_t i = 0; i < b.comps.size(); ++i) {
        const auto& desc = b.node->components[i];
        const auto* type = ComponentTypes::Find(desc.type);
        for (const auto& [key, value] : desc.props.items()) type->props.at(key)(*b.comps[i], value, ctx);
      }
  } catch (const std::exception& e) {
    Engine::Get().DestroyImmediate(root.Get().get());
    throw TemplateError(name() + ": " + e.what());
  }
  root->set_name(root_.name + "(Clone)");
  if (!parent.IsNull()) root->transform()->SetParent(parent, false);
  root->SetActive(root_.active);
  return root;
}

Ref<SceneObject> Instantiate(const Ref<Template>& templ, const Ref<Transform>& parent) {
  auto t = templ.Get();
  if (!t) throw NullReferenceError();
  return t->Instantiate(parent);
}

}  // namespace engine
