// json::parse and json::parse_nested: a SAX pass that builds the value
// itself. nlohmann's own
// parser inserts each member of an ordered object by a linear search of the
// members before it, quadratic in an object's size; here each open object
// keeps an index of its keys once it grows past a few.
#include "dravik/base/json_parse.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dravik/base/error.h"

namespace dravik::json {
namespace {

// Up to this many members, a key is looked for among them one by one.
constexpr std::size_t kScannedMembers = 16;

class Builder {
 public:
  // A negative `max_depth` sets no bound.
  explicit Builder(int max_depth) : max_depth_(max_depth) {}

  Json take() { return std::move(root_); }

  bool null() { return add(Json(nullptr)); }
  bool boolean(bool value) { return add(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return add(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return add(Json(value)); }
  bool number_float(Json::number_float_t value, const std::string&) { return add(Json(value)); }
  bool string(std::string& value) { return add(Json(std::move(value))); }
  bool binary(Json::binary_t& value) {
    return add(Json::binary(std::move(static_cast<Json::binary_t::container_type&>(value))));
  }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& name) {
    check_depth();
    Frame& frame = frames_.back();
    auto& members =
        static_cast<Json::object_t::Container&>(*frame.container->get_ptr<Json::object_t*>());
    if (const auto known = find(frame, members, name)) {
      frame.slot = &members[*known].second;
      return true;
    }
    if (members.size() >= kScannedMembers) frame.index.emplace(name, members.size());
    members.emplace_back(std::move(name), nullptr);
    frame.slot = &members.back().second;
    return true;
  }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    throw error;
  }

 private:
  struct Frame {
    Json* container;
    Json* slot = nullptr;  // an object's member that the next value fills
    std::unordered_map<std::string, std::size_t> index = {};  // members past the scanned ones
  };

  void check_depth() const {
    if (max_depth_ >= 0 && frames_.size() > static_cast<std::size_t>(max_depth_)) {
      throw ValueError("nested too deeply");
    }
  }

  static std::optional<std::size_t> find(const Frame& frame,
                                         const Json::object_t::Container& members,
                                         const std::string& name) {
    const std::size_t scanned = std::min(members.size(), kScannedMembers);
    for (std::size_t i = 0; i < scanned; ++i) {
      if (members[i].first == name) return i;
    }
    if (const auto at = frame.index.find(name); at != frame.index.end()) return at->second;
    return std::nullopt;
  }

  // Places `value` where the open container takes it; its address.
  Json* place(Json&& value) {
    if (frames_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Frame& frame = frames_.back();
    if (frame.container->is_array()) {
      auto& items = *frame.container->get_ptr<Json::array_t*>();
      items.push_back(std::move(value));
      return &items.back();
    }
    *frame.slot = std::move(value);
    return frame.slot;
  }

  bool add(Json&& value) {
    check_depth();
    place(std::move(value));
    return true;
  }

  bool open(Json&& container) {
    check_depth();
    frames_.push_back(Frame{place(std::move(container))});
    return true;
  }

  bool close() {
    frames_.pop_back();
    return true;
  }

  const int max_depth_;
  Json root_;
  std::vector<Frame> frames_;
};

}  // namespace

Json parse_nested(std::string_view text, int max_depth) {
  // The parser takes a NUL byte for the end of its input, and would answer
  // for the text before it: JSON holds none (not even inside a string).
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    throw ValueError("syntax error: a NUL byte at offset " + std::to_string(nul) +
                     " (JSON text holds none)");
  }
  Builder builder(max_depth);
  try {
    Json::sax_parse(text.begin(), text.end(), &builder);
  } catch (const Json::exception& e) {
    throw ValueError(e.what());
  }
  return builder.take();
}

Json parse(std::string_view text) { return parse_nested(text, -1); }

}  // namespace dravik::json
