#include "span/rule_pool.h"

#include <mutex>
#include <string>
#include <unordered_set>

namespace veltrane {
namespace {

struct Pool {
  std::mutex mutex;
  // Node-based: a stored string never moves, so views into it stay valid.
  std::unordered_set<std::string> names;
};

Pool& pool() {
  // Deliberately leaked: names must outlive every static destructor that
  // might still hold a view.
  static Pool* instance = new Pool;
  return *instance;
}

}  // namespace

RuleName intern_rule(std::string_view name) {
  Pool& p = pool();
  std::lock_guard<std::mutex> lock(p.mutex);
  auto it = p.names.find(std::string(name));
  if (it == p.names.end()) it = p.names.emplace(name).first;
  return RuleName(*it);
}

std::size_t interned_rule_count() {
  Pool& p = pool();
  std::lock_guard<std::mutex> lock(p.mutex);
  return p.names.size();
}

}  // namespace veltrane
