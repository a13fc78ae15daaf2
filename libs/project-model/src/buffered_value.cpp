#include "zelvane/project_model/buffered_value.h"

#include <algorithm>

#include "zelvane/project_model/json_value.h"

namespace zelvane::project_model {

namespace {
constexpr std::size_t kReserveCap = (1u << 20);
template <class T>
std::size_t capped(std::size_t n) {
  return std::min(n, kReserveCap / sizeof(T));
}
}  // namespace

BufferedValue BufferedValue::integer(std::int64_t n) {
  return n >= 0 ? BufferedValue(static_cast<std::uint64_t>(n)) : [&] {
    BufferedValue v;
    v.data_ = n;
    return v;
  }();
}

BufferedValue BufferedValue::from_json(const JsonValue& value) {
  using T = JsonValue::value_t;
  switch (value.type()) {
    case T::boolean: return BufferedValue(value.get<bool>());
    case T::number_unsigned: return BufferedValue(value.get<std::uint64_t>());
    case T::number_integer: return integer(value.get<std::int64_t>());
    case T::number_float: return BufferedValue(value.get<double>());
    case T::string: return BufferedValue(value.get<std::string>());
    case T::array: {
      Array items;
      const auto& src = value.get_ref<const JsonValue::array_t&>();
      items.reserve(capped<BufferedValue>(src.size()));
      for (const auto& item : src) items.push_back(from_json(item));
      return BufferedValue(std::move(items));
    }
    case T::object: {
      Object entries;
      const auto& src = value.get_ref<const JsonValue::object_t&>();
      entries.reserve(capped<BufferedEntry>(src.size()));
      for (const auto& [key, item] : src) entries.push_back(BufferedEntry{key, from_json(item)});
      return BufferedValue(std::move(entries));
    }
    default: return BufferedValue();
  }
}

BufferedValue BufferedValue::from_json(JsonValue&& value) {
  using T = JsonValue::value_t;
  switch (value.type()) {
    case T::string: return BufferedValue(std::move(value.get_ref<std::string&>()));
    case T::array: {
      Array items;
      auto& src = value.get_ref<JsonValue::array_t&>();
      items.reserve(capped<BufferedValue>(src.size()));
      for (auto& item : src) items.push_back(from_json(std::move(item)));
      return BufferedValue(std::move(items));
    }
    case T::object: {
      Object entries;
      auto& src = value.get_ref<JsonValue::object_t&>();
      entries.reserve(capped<BufferedEntry>(src.size()));
      for (auto& [key, item] : src) entries.push_back(BufferedEntry{key, from_json(std::move(item))});
      return BufferedValue(std::move(entries));
    }
    default: return from_json(static_cast<const JsonValue&>(value));
  }
}

JsonValue BufferedValue::to_json() const {
  switch (kind()) {
    case ValueKind::Null: return JsonValue();
    case ValueKind::Bool: return JsonValue(as_bool());
    case ValueKind::Unsigned: return JsonValue(as_unsigned());
    case ValueKind::Negative: return JsonValue(as_negative());
    case ValueKind::Float: return JsonValue(as_float());
    case ValueKind::String: return JsonValue(as_string());
    case ValueKind::Array: {
      JsonValue out = JsonValue::array();
      auto& dst = out.get_ref<JsonValue::array_t&>();
      dst.reserve(capped<JsonValue>(as_array().size()));
      for (const auto& item : as_array()) dst.push_back(item.to_json());
      return out;
    }
    case ValueKind::Object: {
      JsonValue out = JsonValue::object();
      auto& dst = out.get_ref<JsonValue::object_t&>();
      for (const auto& e : as_object()) dst.insert_or_assign(e.key, e.value.to_json());
      return out;
    }
  }
  return JsonValue();
}

bool operator==(const BufferedValue& a, const BufferedValue& b) { return a.data_ == b.data_; }

}  // namespace zelvane::project_model
