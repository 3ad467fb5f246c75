/*
 * Reads a pickle byte stream as a small stack machine: run() feeds each opcode to step() until
 * STOP, and step() pushes and pops Values kept in an arena. The memo can alias one Value, marks
 * delimit groups on the stack, and only whitelisted globals may be pushed. REDUCE may only create
 * an empty OrderedDict or rebuild a tensor, and persistent ids become storage descriptions. At the
 * end exactly one dict must remain; its string keys and tensor values become the StateDict. Every
 * failure is a ValueError prefixed with the file's name.
 */
#include "dravik/embeddings/state_dict_pickle.h"

#include <map>
#include <memory>
#include <unordered_map>

#include "dravik/base/error.h"

namespace dravik::embeddings {
namespace {

// Values a state-dict stream builds. All of them live in the reader's arena
// and refer to each other by plain pointers: the memo may hand one object out
// twice, and a hostile stream may nest or even cycle them, which must never
// make releasing them recurse.
struct Value;
using Ref = Value*;

// The kind says which fields of a Value hold meaning; the rest keep their defaults.
enum class Kind { none, boolean, integer, text, tuple, dict, global, storage, tensor };

struct Value {
  Kind kind = Kind::none;
  int64_t integer = 0;                       // boolean, integer
  std::string text;                          // text; a global's "module.name"
  std::vector<Ref> items;                    // tuple
  std::vector<std::pair<Ref, Ref>> entries;  // dict, in insertion order
  StorageRef storage;                        // storage
  TensorRef tensor;                          // tensor
};

// A state dict of a large model builds a few thousand values; the bound keeps
// a hostile stream from exhausting memory.
constexpr size_t MAX_VALUES = 1u << 20;

// width is bytes per element. Integer storages map to ElementType::other, for which element_size
// and convert_to_float do nothing.
struct StorageType {
  ElementType type;
  size_t width;
};

// The storage types a state dict names. Integer storages hold buffers such as
// position ids; they are checked but never loaded.
const std::map<std::string, StorageType>& storage_types() {
  // Keys are bare class names: global() accepts them only under module "torch", and
  // persistent_load looks them up by the text after the last dot.
  static const std::map<std::string, StorageType> types = {
      {"FloatStorage", {ElementType::float32, 4}},     {"HalfStorage", {ElementType::float16, 2}},
      {"BFloat16Storage", {ElementType::bfloat16, 2}}, {"LongStorage", {ElementType::other, 8}},
      {"IntStorage", {ElementType::other, 4}},
  };
  return types;
}

class Reader {
 public:
  // in_ is a view, so the caller's buffer must outlive the Reader.
  Reader(std::string_view pickle, const std::string& where) : in_(pickle), where_(where) {}

  // Running out of bytes before STOP fails inside byte(), so this loop ends only at '.' or on an
  // error.
  StateDict run() {
    for (;;) {
      size_t at = pos_;
      unsigned char op = byte();
      if (op == '.') break;
      step(op, at);
    }
    // A stream that leaves two values, none, or an unclosed MARK is rejected here.
    if (stack_.size() != 1 || !marks_.empty()) fail("the stream does not end with one value");
    return state_dict(stack_.back());
  }

 private:
  [[noreturn]] void fail(const std::string& message) const {
    throw ValueError(where_ + ": not a plain state dict: " + message);
  }

  unsigned char byte() {
    if (pos_ >= in_.size()) fail("the stream ends early");
    return static_cast<unsigned char>(in_[pos_++]);
  }
  std::string_view bytes(uint64_t count) {
    // Comparing against the remaining length cannot overflow, even for a 64-bit count read from
    // the stream. pos_ never exceeds in_.size(), so the subtraction never wraps.
    if (count > in_.size() - pos_) fail("the stream ends early");
    auto piece = in_.substr(pos_, count);
    pos_ += count;
    return piece;
  }
  uint64_t unsigned_le(int width) {
    uint64_t value = 0;
    // Little-endian: the bytes 01 02 at width 2 give 0x0201 = 513.
    for (int i = 0; i < width; ++i) value |= static_cast<uint64_t>(byte()) << (8 * i);
    return value;
  }
  // Used by GLOBAL, whose operands are newline-terminated; the newline is consumed but not
  // returned.
  std::string line() {
    size_t end = in_.find('\n', pos_);
    if (end == std::string_view::npos) fail("the stream ends early");
    std::string text(in_.substr(pos_, end - pos_));
    pos_ = end + 1;
    return text;
  }

  // Each Value is owned by arena_. Raw pointers stay valid as the vector grows, since only the
  // unique_ptrs move, and all Values are freed together without recursion.
  Ref make(Kind kind) {
    if (arena_.size() >= MAX_VALUES) fail("more values than a state dict holds");
    arena_.push_back(std::make_unique<Value>());
    arena_.back()->kind = kind;
    return arena_.back().get();
  }
  Ref integer(int64_t n) {
    auto value = make(Kind::integer);
    value->integer = n;
    return value;
  }
  void push(Ref value) { stack_.push_back(value); }
  Ref pop() {
    // A pop may not reach below the latest mark, so an opcode cannot consume items of an enclosing
    // group; only pop_to_mark crosses it.
    if (stack_.size() <= (marks_.empty() ? 0 : marks_.back())) fail("the stack runs empty");
    Ref value = stack_.back();
    stack_.pop_back();
    return value;
  }
  Ref top() {
    if (stack_.size() <= (marks_.empty() ? 0 : marks_.back())) fail("the stack runs empty");
    return stack_.back();
  }
  // Example: stack [a], then MARK records 1, then b and c are pushed; this returns [b, c] and
  // leaves [a].
  std::vector<Ref> pop_to_mark() {
    if (marks_.empty()) fail("a mark is missing");
    std::vector<Ref> items(stack_.begin() + static_cast<std::ptrdiff_t>(marks_.back()),
                           stack_.end());
    stack_.resize(marks_.back());
    marks_.pop_back();
    return items;
  }
  Ref tuple(std::vector<Ref> items) {
    auto value = make(Kind::tuple);
    value->items = std::move(items);
    return value;
  }
  void set_item(Ref dict, Ref key, Ref value) {
    if (dict->kind != Kind::dict) fail("items are set on something that is not a dict");
    // Entries are only appended, so a repeated key is kept twice, and state_dict emits both.
    dict->entries.emplace_back(key, value);
  }

  Ref global(const std::string& module, const std::string& name) {
    std::string full = module + "." + name;
    // The whitelist is checked before any Value is made. torch.FloatStorage passes; builtins.eval
    // or FloatStorage under another module fails.
    bool known = full == "collections.OrderedDict" || full == "torch._utils._rebuild_tensor_v2" ||
                 (module == "torch" && storage_types().count(name) > 0);
    if (!known) fail("refusing the global " + full);
    auto value = make(Kind::global);
    value->text = full;
    return value;
  }

  const std::string& text_of(const Ref& value, const char* what) {
    if (value->kind != Kind::text) fail(std::string(what) + " is not a string");
    return value->text;
  }
  int64_t integer_of(const Ref& value, const char* what) {
    if (value->kind != Kind::integer) fail(std::string(what) + " is not an integer");
    return value->integer;
  }
  std::vector<int64_t> integers_of(const Ref& value, const char* what) {
    if (value->kind != Kind::tuple) fail(std::string(what) + " is not a tuple");
    std::vector<int64_t> numbers;
    for (const auto& item : value->items) numbers.push_back(integer_of(item, what));
    return numbers;
  }

  // ('storage', <storage type>, key, location, element count)
  Ref persistent_load(const Ref& pid) {
    // The global's text is "torch.<Type>", so the part after the last dot, say "FloatStorage", is
    // the lookup key.
    if (pid->kind != Kind::tuple || pid->items.size() != 5 ||
        text_of(pid->items[0], "a persistent id's tag") != "storage" ||
        pid->items[1]->kind != Kind::global) {
      fail("a persistent id that is not a storage");
    }
    std::string type_name = pid->items[1]->text.substr(pid->items[1]->text.rfind('.') + 1);
    auto known = storage_types().find(type_name);
    if (known == storage_types().end()) fail("a storage of the unknown type " + type_name);
    auto value = make(Kind::storage);
    value->storage.key = text_of(pid->items[2], "a storage key");
    // The location must be a string, but its value is not kept.
    text_of(pid->items[3], "a storage location");
    int64_t count = integer_of(pid->items[4], "a storage size");
    if (count < 0) fail("a storage of negative size");
    value->storage.type_name = type_name;
    value->storage.type = known->second.type;
    value->storage.width = known->second.width;
    value->storage.element_count = static_cast<uint64_t>(count);
    return value;
  }

  Ref reduce(const Ref& callable, const Ref& args) {
    // Only a call of a whitelisted global with a tuple of arguments gets past here.
    if (callable->kind != Kind::global || args->kind != Kind::tuple) fail("a call of a non-global");
    if (callable->text == "collections.OrderedDict") {
      if (!args->items.empty()) fail("OrderedDict called with arguments");
      return make(Kind::dict);
    }
    if (callable->text != "torch._utils._rebuild_tensor_v2") {
      fail("a call of " + callable->text);
    }
    // (storage, offset, size, stride, requires_grad, backward_hooks[, metadata])
    const auto& a = args->items;
    // requires_grad and backward_hooks are type-checked but dropped; an optional seventh metadata
    // argument may be None or a dict.
    if (a.size() < 6 || a.size() > 7 || a[0]->kind != Kind::storage ||
        a[4]->kind != Kind::boolean || a[5]->kind != Kind::dict ||
        (a.size() == 7 && a[6]->kind != Kind::none && a[6]->kind != Kind::dict)) {
      fail("a tensor rebuilt from unexpected arguments");
    }
    auto value = make(Kind::tensor);
    value->tensor.storage = a[0]->storage;
    value->tensor.offset = integer_of(a[1], "a tensor offset");
    value->tensor.size = integers_of(a[2], "a tensor size");
    value->tensor.stride = integers_of(a[3], "a tensor stride");
    // Size and stride must have one entry per dimension; the offset and the extents are only
    // checked here to be integers.
    if (value->tensor.size.size() != value->tensor.stride.size()) {
      fail("a tensor whose size and stride differ in length");
    }
    return value;
  }

  // at is the opcode's own offset, used only in the refusal message.
  void step(unsigned char op, size_t at) {
    switch (op) {
      case 0x80:  // PROTO
        // Protocols 0 to 5 are accepted.
        if (byte() > 5) fail("an unknown pickle protocol");
        return;
      case 0x95:  // FRAME
        // The frame length is skipped: framed opcodes follow inline, so frames need no tracking.
        bytes(8);
        return;
      case '}':  // EMPTY_DICT
        return push(make(Kind::dict));
      case ')':  // EMPTY_TUPLE
        return push(tuple({}));
      case '(':  // MARK
        marks_.push_back(stack_.size());
        return;
      case 't':  // TUPLE
        return push(tuple(pop_to_mark()));
      case 0x85:    // TUPLE1
      case 0x86:    // TUPLE2
      case 0x87: {  // TUPLE3
        // op - 0x84 gives the arity: 0x85 gives 1, 0x86 gives 2, 0x87 gives 3. Items fill from the
        // back, since the last one pushed is the tuple's last.
        std::vector<Ref> items(op - 0x84);
        for (size_t i = items.size(); i-- > 0;) items[i] = pop();
        return push(tuple(std::move(items)));
      }
      case 'q':  // BINPUT
        // The memo holds the same pointer, so a later BINGET pushes that very Value again rather
        // than a copy.
        memo_[byte()] = top();
        return;
      case 'r':  // LONG_BINPUT
        memo_[unsigned_le(4)] = top();
        return;
      case 0x94:  // MEMOIZE
        // MEMOIZE takes the next slot, numbered by how many slots are already set.
        memo_[memo_.size()] = top();
        return;
      case 'h':    // BINGET
      case 'j': {  // LONG_BINGET
        auto found = memo_.find(op == 'h' ? byte() : unsigned_le(4));
        if (found == memo_.end()) fail("a memo lookup of an unset slot");
        return push(found->second);
      }
      case 'X':     // BINUNICODE
      case 0x8c: {  // SHORT_BINUNICODE
        auto value = make(Kind::text);
        value->text = std::string(bytes(unsigned_le(op == 'X' ? 4 : 1)));
        return push(value);
      }
      case 'c': {  // GLOBAL
        std::string module = line();
        std::string name = line();
        return push(global(module, name));
      }
      case 0x93: {  // STACK_GLOBAL
        Ref name = pop();
        Ref module = pop();
        return push(global(text_of(module, "a module name"), text_of(name, "a global name")));
      }
      case 'J':  // BININT
        // BININT is signed: the int32_t cast makes ff ff ff ff read as -1. BININT1 and BININT2 are
        // unsigned.
        return push(integer(static_cast<int32_t>(unsigned_le(4))));
      case 'K':  // BININT1
        return push(integer(byte()));
      case 'M':  // BININT2
        return push(integer(static_cast<int64_t>(unsigned_le(2))));
      case 0x8a: {  // LONG1
        int width = byte();
        if (width > 8) fail("an integer wider than 64 bits");
        uint64_t raw = unsigned_le(width);
        // Sign extension for a narrow LONG1: width 2 with bytes 00 80 gives raw 0x8000. Its top
        // bit is set, so the result is -32768. Width 0 gives 0, and width 8 is already full.
        if (width > 0 && width < 8 && (raw >> (8 * width - 1)) & 1)
          raw |= ~UINT64_C(0) << (8 * width);
        return push(integer(static_cast<int64_t>(raw)));
      }
      case 0x88:    // NEWTRUE
      case 0x89: {  // NEWFALSE
        auto value = make(Kind::boolean);
        // A boolean keeps 1 or 0 in the integer field.
        value->integer = op == 0x88;
        return push(value);
      }
      case 'N':  // NONE
        return push(make(Kind::none));
      case 'Q': {  // BINPERSID
        Ref pid = pop();
        return push(persistent_load(pid));
      }
      case 'R': {  // REDUCE
        Ref args = pop();
        Ref callable = pop();
        return push(reduce(callable, args));
      }
      case 's': {  // SETITEM
        Ref value = pop();
        Ref key = pop();
        // The dict stays on the stack for the next SETITEM.
        set_item(top(), key, value);
        return;
      }
      case 'u': {  // SETITEMS
        std::vector<Ref> items = pop_to_mark();
        if (items.size() % 2 != 0) fail("SETITEMS with an odd number of values");
        Ref dict = top();
        for (size_t i = 0; i < items.size(); i += 2) set_item(dict, items[i], items[i + 1]);
        return;
      }
      case 'b': {  // BUILD: attributes of an OrderedDict (its _metadata); not kept
        // The state must be a dict or None and its target a dict; the state is popped and dropped.
        Ref state = pop();
        if (top()->kind != Kind::dict || (state->kind != Kind::dict && state->kind != Kind::none)) {
          fail("BUILD on something other than a dict");
        }
        return;
      }
      default: {
        // For example, opcode 0x49 at offset 12 reads "0x49 at byte 12".
        static const char* hex = "0123456789abcdef";
        fail(std::string("refusing the pickle opcode 0x") + hex[op >> 4] + hex[op & 15] +
             " at byte " + std::to_string(at));
      }
    }
  }

  // Keys must be strings and values tensors; names keep the dict's insertion order.
  StateDict state_dict(const Ref& root) {
    if (root->kind != Kind::dict) fail("the stream's value is not a dict");
    StateDict entries;
    for (const auto& [key, value] : root->entries) {
      const std::string& name = text_of(key, "a state dict key");
      if (value->kind != Kind::tensor) fail("the entry " + name + " is not a tensor");
      entries.emplace_back(name, value->tensor);
    }
    return entries;
  }

  std::string_view in_;
  std::string where_;
  size_t pos_ = 0;
  std::vector<Ref> stack_;
  // Each mark is the stack size when its MARK was read.
  std::vector<size_t> marks_;
  std::unordered_map<uint64_t, Ref> memo_;
  std::vector<std::unique_ptr<Value>> arena_;
};

}  // namespace

// The Reader is a temporary, so its arena is freed on return; the StateDict holds copied
// TensorRefs, not pointers into it.
StateDict read_state_dict_pickle(std::string_view pickle, const std::string& where) {
  return Reader(pickle, where).run();
}

}  // namespace dravik::embeddings
