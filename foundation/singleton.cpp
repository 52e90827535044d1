/*
 * Fetches a component's transform again only when the cached one is gone.
 */
#include "foundation/singleton.h"

namespace Ovix {

engine::Ref<engine::Transform> OvixMono::trans() {
  if (m_transform.alive()) return m_transform;
  m_transform = transform();
  return m_transform;
}

}  // namespace Ovix
