/*
 * Interprets a pickle stream with a small stack machine and returns a graph of plain data;
 * callables named in the stream are matched by name, not executed. Opcodes move values between a
 * stack, its marks and a memo, while containers, tensors and objects live in one node list and are
 * referred to by index. STOP hands over the node list together with the root value, so a reference
 * has meaning only within that result. Caps on the input size, the stack, the nodes, the memo and
 * copied values bound the work, and the first error ends the parse.
 */
#include "quova/virtuoso/checkpoint/pickle.h"

#include <fmt/format.h>

#include <bit>
#include <cstring>
#include <limits>

#include "base/utf8.h"

namespace quova_virtuoso::checkpoint::pickle {

namespace {

// These are the opcode bytes of the pickle format that the machine accepts; a byte without an
// entry here ends the parse as an unsupported opcode.
enum Opcode : std::uint8_t {
    Mark = 0x28,
    EmptyTuple = 0x29,
    Stop = 0x2E,
    BinFloat = 0x47,
    BinInt = 0x4A,
    BinInt1 = 0x4B,
    BinInt2 = 0x4D,
    NoneOp = 0x4E,
    BinPersId = 0x51,
    Reduce = 0x52,
    BinUnicode = 0x58,
    EmptyList = 0x5D,
    Append = 0x61,
    Build = 0x62,
    GlobalOp = 0x63,
    Appends = 0x65,
    BinGet = 0x68,
    LongBinGet = 0x6A,
    BinPut = 0x71,
    LongBinPut = 0x72,
    SetItem = 0x73,
    TupleOp = 0x74,
    SetItems = 0x75,
    EmptyDict = 0x7D,
    Proto = 0x80,
    NewObj = 0x81,
    Tuple1 = 0x85,
    Tuple2 = 0x86,
    Tuple3 = 0x87,
    NewTrue = 0x88,
    NewFalse = 0x89,
};

// PROTO with a higher number is refused at once, before opcodes of later protocols can turn up.
constexpr std::uint8_t highest_protocol = 2;

// Gives the lookup form of a dictionary key, or nothing for values that are not indexed, such as
// floats and node references.
std::optional<DictKey> key_of(const Value& value) {
    if (std::holds_alternative<None>(value)) {
        return DictKey{None{}};
    }
    if (const auto* b = std::get_if<bool>(&value)) {
        // Python treats True and 1 as the same key, so a bool is folded into the integer: True
        // becomes 1 and False becomes 0.
        return DictKey{std::int64_t{*b ? 1 : 0}};
    }
    if (const auto* i = std::get_if<std::int64_t>(&value)) {
        return DictKey{*i};
    }
    if (const auto* t = std::get_if<Text>(&value)) {
        return DictKey{*t->text};
    }
    if (const auto* b = std::get_if<ByteString>(&value)) {
        // The wrapper type keeps bytes apart from text, so the text "a" and the bytes "a" stay two
        // different keys, as in Python 3.
        return DictKey{BytesKey{*b->bytes}};
    }
    return std::nullopt;
}

bool is_global(const Global& global, std::string_view module, std::string_view name) {
    return global.module == module && global.name == name;
}

template <class T>
using Outcome = base::Result<T, PickleError>;

// Holds the state of one parse. Marks are stack heights, node references are indices into nodes_,
// and run() moves the nodes out, so a machine is used for one run only.
class Machine {
  public:
    explicit Machine(std::span<const std::uint8_t> data) : data_(data) {}

    Outcome<Pickle> run() {
        while (true) {
            // Remembers where the opcode starts. Errors raised while it executes report this
            // position, not the place in its operands that the cursor has reached.
            at_ = cursor_;
            if (cursor_ >= data_.size()) {
                return base::fail(error(PickleErrorKind::NoStop));
            }
            const std::uint8_t opcode = data_[cursor_++];
            if (opcode == Stop) {
                // The root must lie above the latest open mark, otherwise this is an underflow.
                // Bytes after STOP are not looked at.
                Value root = TRY(pop());
                return Pickle{std::move(nodes_), std::move(root)};
            }
            TRY(execute(opcode));
        }
    }

  private:
    PickleError error(PickleErrorKind kind, std::uint64_t number = 0, std::string detail = {}) const {
        return PickleError{kind, at_, number, std::move(detail)};
    }
    PickleError invalid(std::string message) const { return error(PickleErrorKind::Invalid, 0, std::move(message)); }

    Outcome<std::span<const std::uint8_t>> operand(std::size_t count) {
        // Compares against the bytes left instead of adding to the cursor, so a huge count cannot
        // overflow. Since cursor_ never passes the end, the subtraction cannot wrap either.
        if (data_.size() - cursor_ < count) {
            return base::fail(error(PickleErrorKind::UnexpectedEnd));
        }
        const auto bytes = data_.subspan(cursor_, count);
        cursor_ += count;
        return bytes;
    }

    Outcome<std::uint32_t> little_u32() {
        const auto b = TRY(operand(4));
        // Least significant byte first: 01 02 00 00 gives 513. The casts come before the shifts so
        // that a high byte is not shifted into the sign bit of an int.
        return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
               (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    }

    // Reads up to the next newline and steps over it without returning it. A missing newline means
    // the stream was cut off.
    Outcome<std::string> line() {
        const auto rest = data_.subspan(cursor_);
        const auto* end = static_cast<const std::uint8_t*>(std::memchr(rest.data(), '\n', rest.size()));
        if (end == nullptr) {
            return base::fail(error(PickleErrorKind::UnexpectedEnd));
        }
        const std::size_t length = static_cast<std::size_t>(end - rest.data());
        std::string text(reinterpret_cast<const char*>(rest.data()), length);
        cursor_ += length + 1;
        if (!base::is_valid_utf8(text)) {
            return base::fail(invalid("GLOBAL name is not valid UTF-8"));
        }
        return text;
    }

    // The lowest stack height that pop() and top() may reach. Values below an open mark belong to
    // an outer construction, so an opcode inside the mark cannot take them.
    std::size_t floor() const { return marks_.empty() ? 0 : marks_.back(); }

    Outcome<void> push(Value value) {
        if (stack_.size() >= Pickle::max_values) {
            return base::fail(error(PickleErrorKind::TooManyValues));
        }
        stack_.push_back(std::move(value));
        return {};
    }

    Outcome<Value> pop() {
        if (stack_.size() <= floor()) {
            return base::fail(error(PickleErrorKind::StackUnderflow));
        }
        Value value = std::move(stack_.back());
        stack_.pop_back();
        return value;
    }

    // Returns a copy and leaves the stack alone. For a container the copy is just another
    // reference to the same node, so changes made through it are seen wherever that node is
    // referenced.
    Outcome<Value> top() const {
        if (stack_.size() <= floor()) {
            return base::fail(error(PickleErrorKind::StackUnderflow));
        }
        return stack_.back();
    }

    Outcome<std::vector<Value>> pop_mark() {
        if (marks_.empty()) {
            return base::fail(error(PickleErrorKind::MarkMissing));
        }
        // The mark cannot exceed the stack height, because pops stop at the floor it sets. With
        // five values on the stack and the latest mark at 3, the last two are returned in push
        // order and three remain.
        const std::size_t mark = marks_.back();
        marks_.pop_back();
        std::vector<Value> values(std::make_move_iterator(stack_.begin() + static_cast<std::ptrdiff_t>(mark)),
                                  std::make_move_iterator(stack_.end()));
        stack_.resize(mark);
        return values;
    }

    // Adds a node and returns a reference to it. Nodes are not removed during the parse, so an
    // index stays valid, while a pointer into nodes_ may dangle after this call because the vector
    // can reallocate.
    Outcome<Value> new_node(Node node) {
        if (nodes_.size() >= Pickle::max_values) {
            return base::fail(error(PickleErrorKind::TooManyValues));
        }
        nodes_.push_back(std::move(node));
        return Value{NodeRef{nodes_.size() - 1}};
    }

    // Values copied out of one container into another (call arguments, list() and dict()) are counted against
    // the value limit, so that copying one large container over and over cannot claim unbounded memory.
    Outcome<void> copy_values(std::size_t count) {
        // copied_ stays at or below the limit, so the subtraction cannot wrap, and comparing this
        // way round avoids overflow in a sum. The total runs over the whole parse and is not reset
        // per call.
        if (count > Pickle::max_values - copied_) {
            return base::fail(error(PickleErrorKind::TooManyValues));
        }
        copied_ += count;
        return {};
    }

    // Gives null for values held directly, such as numbers and texts. The pointer is good only
    // until the next new_node(), so callers use it before adding a node.
    Node* node_of(const Value& value) {
        const auto* ref = std::get_if<NodeRef>(&value);
        return ref == nullptr ? nullptr : &nodes_[ref->index];
    }

    // The items of a list or tuple node.
    const std::vector<Value>* sequence(const Value& value) {
        Node* node = node_of(value);
        if (node == nullptr) {
            return nullptr;
        }
        if (auto* list = std::get_if<List>(node)) {
            return &list->items;
        }
        if (auto* tuple = std::get_if<Tuple>(node)) {
            return &tuple->items;
        }
        return nullptr;
    }

    // A bool is its own alternative of the value, so True is refused here although Python would
    // accept it as 1. The subject only names the value in the error text.
    Outcome<std::uint64_t> index(const Value& value, std::string_view subject) {
        const auto* i = std::get_if<std::int64_t>(&value);
        if (i == nullptr || *i < 0) {
            return base::fail(invalid(fmt::format("{} is not a non-negative integer", subject)));
        }
        return static_cast<std::uint64_t>(*i);
    }

    // Reads a list or tuple of non-negative integers, such as a tensor's sizes (2, 3). An empty
    // sequence gives an empty result; one unfit item refuses the whole.
    Outcome<std::vector<std::uint64_t>> indices(const Value& value, std::string_view subject) {
        const auto* items = sequence(value);
        if (items == nullptr) {
            return base::fail(invalid(fmt::format("{} is not a tuple", subject)));
        }
        std::vector<std::uint64_t> result;
        for (const auto& item : *items) {
            const auto* i = std::get_if<std::int64_t>(&item);
            if (i == nullptr || *i < 0) {
                return base::fail(invalid(fmt::format("{} is not a tuple", subject)));
            }
            result.push_back(static_cast<std::uint64_t>(*i));
        }
        return result;
    }

    Outcome<std::vector<Value>> tuple_items(const Value& value, std::string_view subject) {
        Node* node = node_of(value);
        auto* tuple = node == nullptr ? nullptr : std::get_if<Tuple>(node);
        if (tuple == nullptr) {
            return base::fail(invalid(fmt::format("{} are not a tuple", subject)));
        }
        // Charged before the copy is made. Returning a copy leaves the tuple intact for other
        // references to it, and lets the caller add nodes while still holding the arguments.
        TRY(copy_values(tuple->items.size()));
        return tuple->items;
    }

    Outcome<Global> global(const Value& value, std::string_view subject) {
        const auto* g = std::get_if<GlobalValue>(&value);
        if (g == nullptr) {
            return base::fail(invalid(fmt::format("{} is not a global", subject)));
        }
        return *g->global;
    }

    Outcome<void> memo_store(std::uint32_t slot) {
        Value value = TRY(top());
        // Overwriting a used slot is allowed even when the memo is full, as it does not grow; only
        // a new slot counts against the limit.
        if (!memo_.contains(slot) && memo_.size() >= Pickle::max_values) {
            return base::fail(error(PickleErrorKind::TooManyValues));
        }
        memo_[slot] = std::move(value);
        return {};
    }

    Outcome<void> memo_load(std::uint32_t slot) {
        const auto found = memo_.find(slot);
        if (found == memo_.end()) {
            return base::fail(error(PickleErrorKind::MemoEmpty, slot));
        }
        // Pushes a copy of the stored value. A container comes back as the same node, which is how
        // shared and self-containing structures are rebuilt.
        return push(found->second);
    }

    Outcome<void> new_tuple(std::vector<Value> items) {
        Value tuple = TRY(new_node(Tuple{std::move(items)}));
        return push(std::move(tuple));
    }

    Outcome<void> tuple_of(std::size_t count) {
        std::vector<Value> items(count);
        // The last item is on top of the stack, so the places are filled from the end. For three
        // items the pops go into 2, 1 and 0, restoring the order in which they were pushed.
        for (std::size_t i = count; i > 0; --i) {
            items[i - 1] = TRY(pop());
        }
        return new_tuple(std::move(items));
    }

    Outcome<void> append_to_top(std::vector<Value> values) {
        // The list stays on the stack and is changed through its node, so copies of its reference
        // in the memo or in other containers see the new items.
        Value target = TRY(top());
        Node* node = node_of(target);
        auto* list = node == nullptr ? nullptr : std::get_if<List>(node);
        if (list == nullptr) {
            return base::fail(invalid("APPEND target is not a list"));
        }
        for (auto& value : values) {
            list->items.push_back(std::move(value));
        }
        return {};
    }

    Outcome<void> set_items_of_top(std::vector<Value> values) {
        Value target = TRY(top());
        Node* node = node_of(target);
        auto* dict = node == nullptr ? nullptr : std::get_if<Dict>(node);
        if (dict == nullptr) {
            return base::fail(invalid("SETITEM target is not a dict"));
        }
        // Values alternate key, value, key, value. The bound i + 1 < size keeps the pair access in
        // range, and SETITEMS refuses an odd count before it gets here.
        for (std::size_t i = 0; i + 1 < values.size(); i += 2) {
            dict->insert(std::move(values[i]), std::move(values[i + 1]));
        }
        return {};
    }

    // Attaches the state on top of the stack to the dict or object below it, which stays on the
    // stack. The state is only stored, replacing an earlier one, and not merged into entries or
    // attributes.
    Outcome<void> build() {
        Value state = TRY(pop());
        Value target = TRY(top());
        Node* node = node_of(target);
        if (auto* dict = node == nullptr ? nullptr : std::get_if<Dict>(node)) {
            dict->state = std::move(state);
        } else if (auto* object = node == nullptr ? nullptr : std::get_if<Object>(node)) {
            object->state = std::move(state);
        } else {
            return base::fail(invalid("BUILD target is not an object or dict"));
        }
        return {};
    }

    Outcome<void> persistent_id() {
        const Value id = TRY(pop());
        const auto* items = sequence(id);
        if (items == nullptr) {
            return base::fail(invalid("persistent id is not a tuple"));
        }
        // The length is tested before each item is touched, so a shorter tuple leaves the pointers
        // null and ends in the error below. The expected form is ("storage", type, key, location,
        // size).
        const auto* tag = items->size() == 5 ? text_of((*items)[0]) : nullptr;
        const auto* type = items->size() == 5 ? std::get_if<GlobalValue>(&(*items)[1]) : nullptr;
        const auto* key = items->size() == 5 ? text_of((*items)[2]) : nullptr;
        const auto* location = items->size() == 5 ? text_of((*items)[3]) : nullptr;
        if (tag == nullptr || *tag != "storage" || type == nullptr || key == nullptr || location == nullptr) {
            return base::fail(invalid("unsupported persistent id"));
        }
        const std::uint64_t size = TRY(index((*items)[4], "storage size"));
        auto storage = std::make_shared<const StorageRef>(StorageRef{*type->global, *key, *location, size});
        // Only the description of the storage is kept, in a shared object that copies of the value
        // point to. The pickle does not contain the tensor data itself.
        return push(StorageValue{std::move(storage)});
    }

    // "dict()" and "OrderedDict()": no argument, or one sequence of pairs.
    Outcome<Value> make_dict(const std::vector<Value>& arguments) {
        if (arguments.size() > 1) {
            return base::fail(invalid("dict() takes at most one argument"));
        }
        Dict dict;
        if (arguments.size() == 1) {
            const auto* items = sequence(arguments[0]);
            if (items == nullptr) {
                return base::fail(invalid("dict() argument is not a sequence"));
            }
            // Each pair copies a key and a value, hence the factor 2: a sequence of 500 pairs
            // costs 1,000. The charge is made before the items are checked and stays even if
            // repeated keys merge.
            TRY(copy_values(2 * items->size()));
            for (const auto& item : *items) {
                const auto* pair = sequence(item);
                if (pair == nullptr || pair->size() != 2) {
                    return base::fail(invalid("dict() item is not a pair"));
                }
                // The dict is still a local here and insert() does not touch nodes_, so the
                // pointers to the sequence and the pair stay valid through the loop.
                dict.insert((*pair)[0], (*pair)[1]);
            }
        }
        return new_node(std::move(dict));
    }

    Outcome<Value> make_list(const std::vector<Value>& arguments) {
        if (arguments.size() > 1) {
            return base::fail(invalid("list() takes at most one argument"));
        }
        List list;
        if (arguments.size() == 1) {
            const auto* items = sequence(arguments[0]);
            if (items == nullptr) {
                return base::fail(invalid("list() argument is not a sequence"));
            }
            TRY(copy_values(items->size()));
            // Copies the values, not what they refer to: the new list has its own items, but
            // nested containers are shared with the source.
            list.items = *items;
        }
        return new_node(std::move(list));
    }

    // Python 3 writes bytes objects this way at protocol 2, as text plus the name of the encoding
    // that turns it back into bytes. The result is a byte string, kept distinct from text.
    Outcome<Value> encode(const std::vector<Value>& arguments) {
        const auto* text = arguments.size() == 2 ? text_of(arguments[0]) : nullptr;
        const auto* encoding = arguments.size() == 2 ? text_of(arguments[1]) : nullptr;
        if (text == nullptr || encoding == nullptr) {
            return base::fail(invalid("_codecs.encode expects (str, encoding)"));
        }
        std::string folded = *encoding;
        // Only ASCII letters are folded, so "UTF-8" and "utf-8" match independently of the locale,
        // while the error below shows the name as it was written.
        for (char& c : folded) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        if (folded == "utf8" || folded == "utf-8") {
            // Text values were checked to be valid UTF-8 when they were read, so their stored
            // bytes already are the encoded form.
            return Value{ByteString{std::make_shared<const std::string>(*text)}};
        }
        if (folded == "latin1" || folded == "latin-1" || folded == "iso-8859-1") {
            std::string bytes;
            for (const char32_t c : base::CodePoints(*text)) {
                // Latin-1 maps code points up to U+00FF to the byte of the same value: U+00E9, two
                // bytes in UTF-8, becomes the single byte 0xE9. A larger one has no byte and fails
                // instead of being cut off.
                if (c > 0xFF) {
                    return base::fail(invalid("latin-1 text has a character above U+00FF"));
                }
                bytes.push_back(static_cast<char>(c));
            }
            return Value{ByteString{std::make_shared<const std::string>(std::move(bytes))}};
        }
        return base::fail(invalid(fmt::format("unsupported encoding {}", *encoding)));
    }

    // Records where a tensor lies in its storage without loading data. The arguments are storage,
    // offset, size, stride and requires_grad; those after the fifth are accepted but not read.
    // PyTorch counts offset and stride in elements, not bytes.
    Outcome<Value> rebuild_tensor(const std::vector<Value>& arguments) {
        if (arguments.size() != 6 && arguments.size() != 7) {
            return base::fail(invalid("_rebuild_tensor_v2 takes 6 or 7 arguments"));
        }
        const auto* storage = std::get_if<StorageValue>(&arguments[0]);
        if (storage == nullptr) {
            return base::fail(invalid("_rebuild_tensor_v2 storage is not a storage"));
        }
        TensorRef tensor;
        tensor.storage = storage->storage;
        tensor.offset = TRY(index(arguments[1], "tensor offset"));
        tensor.size = TRY(indices(arguments[2], "tensor size"));
        tensor.stride = TRY(indices(arguments[3], "tensor stride"));
        const auto* requires_grad = std::get_if<bool>(&arguments[4]);
        if (requires_grad == nullptr) {
            return base::fail(invalid("tensor requires_grad is not a bool"));
        }
        tensor.requires_grad = *requires_grad;
        return new_node(std::move(tensor));
    }

    // REDUCE and NEWOBJ: only the constructors below are built; any other callable becomes an inert object.
    Outcome<void> call(std::string_view arguments_subject, std::string_view callable_subject) {
        // The arguments were pushed after the callable, so they come off first. Both opcodes use
        // this layout; the two subjects only change the wording of errors.
        const Value arguments_value = TRY(pop());
        const Value callable = TRY(pop());
        std::vector<Value> arguments = TRY(tuple_items(arguments_value, arguments_subject));
        const Global type = TRY(global(callable, callable_subject));
        Value result;
        if (is_global(type, "collections", "OrderedDict") || is_global(type, "__builtin__", "dict") ||
            is_global(type, "builtins", "dict")) {
            result = TRY(make_dict(arguments));
        } else if (is_global(type, "collections", "defaultdict")) {
            // The default factory and other arguments are dropped, and the dict starts empty. Its
            // entries arrive through later SETITEM or SETITEMS opcodes.
            result = TRY(new_node(Dict{}));
        } else if (is_global(type, "__builtin__", "list") || is_global(type, "builtins", "list")) {
            result = TRY(make_list(arguments));
        } else if (is_global(type, "_codecs", "encode")) {
            result = TRY(encode(arguments));
        } else if (is_global(type, "torch._utils", "_rebuild_tensor_v2")) {
            result = TRY(rebuild_tensor(arguments));
        } else {
            // Keeps the class name and arguments for whoever reads the graph. The state stays
            // unset until a BUILD opcode supplies one.
            result = TRY(new_node(Object{type, std::move(arguments), std::nullopt}));
        }
        return push(std::move(result));
    }

    Outcome<void> execute(std::uint8_t opcode) {
        switch (opcode) {
            case Mark:
                // Records the current height. Until the matching pop_mark(), values below it are
                // out of reach, and nested marks are closed innermost first.
                marks_.push_back(stack_.size());
                return {};
            case EmptyTuple:
                return new_tuple({});
            case BinFloat: {
                const auto b = TRY(operand(8));
                std::uint64_t bits = 0;
                // Floats are stored most significant byte first, unlike the integers here. The
                // bytes 3F F0 followed by six zeros become the bits 0x3FF0000000000000, which is
                // 1.0.
                for (const std::uint8_t byte : b) {
                    bits = (bits << 8) | byte;
                }
                return push(std::bit_cast<double>(bits));
            }
            case BinInt: {
                const std::uint32_t bits = TRY(little_u32());
                // The four bytes are a signed number, so they pass through int32 before widening:
                // FF FF FF FF gives -1 and not 4,294,967,295.
                return push(std::int64_t{static_cast<std::int32_t>(bits)});
            }
            case BinInt1: {
                const auto b = TRY(operand(1));
                return push(std::int64_t{b[0]});
            }
            case BinInt2: {
                const auto b = TRY(operand(2));
                // Unsigned and least significant byte first: 01 02 gives 1 + 2 * 256 = 513, and FF
                // FF gives 65,535.
                return push(std::int64_t{b[0] | (b[1] << 8)});
            }
            case NoneOp:
                return push(None{});
            case BinPersId:
                return persistent_id();
            case Reduce:
                return call("REDUCE arguments", "REDUCE callable");
            case BinUnicode: {
                const std::uint32_t length = TRY(little_u32());
                // The length counts bytes, not characters. operand() checks it against the input
                // left, so an oversized length fails before a string of that size is allocated.
                const auto b = TRY(operand(length));
                std::string text(reinterpret_cast<const char*>(b.data()), b.size());
                if (!base::is_valid_utf8(text)) {
                    return base::fail(invalid("BINUNICODE is not valid UTF-8"));
                }
                return push(Text{std::make_shared<const std::string>(std::move(text))});
            }
            case EmptyList: {
                Value list = TRY(new_node(List{}));
                return push(std::move(list));
            }
            case Append: {
                Value value = TRY(pop());
                return append_to_top({std::move(value)});
            }
            case Build:
                return build();
            case GlobalOp: {
                std::string module = TRY(line());
                std::string name = TRY(line());
                // Only the two names are stored; nothing is imported. Module and name are compared
                // later, when the global is called.
                return push(GlobalValue{std::make_shared<const Global>(Global{std::move(module), std::move(name)})});
            }
            case Appends: {
                auto values = TRY(pop_mark());
                return append_to_top(std::move(values));
            }
            case BinGet: {
                const auto b = TRY(operand(1));
                return memo_load(b[0]);
            }
            case LongBinGet: {
                const std::uint32_t slot = TRY(little_u32());
                return memo_load(slot);
            }
            case BinPut: {
                const auto b = TRY(operand(1));
                return memo_store(b[0]);
            }
            case LongBinPut: {
                const std::uint32_t slot = TRY(little_u32());
                return memo_store(slot);
            }
            case SetItem: {
                // The value lies above its key, so it is popped first and the two are put back
                // into key, value order.
                Value value = TRY(pop());
                Value key = TRY(pop());
                return set_items_of_top({std::move(key), std::move(value)});
            }
            case TupleOp: {
                auto values = TRY(pop_mark());
                return new_tuple(std::move(values));
            }
            case SetItems: {
                auto values = TRY(pop_mark());
                if (values.size() % 2 != 0) {
                    return base::fail(invalid("SETITEMS with an odd number of items"));
                }
                return set_items_of_top(std::move(values));
            }
            case EmptyDict: {
                Value dict = TRY(new_node(Dict{}));
                return push(std::move(dict));
            }
            case Proto: {
                const auto b = TRY(operand(1));
                // PROTO has no effect beyond this check, and a stream that lacks it is accepted.
                if (b[0] > highest_protocol) {
                    return base::fail(error(PickleErrorKind::UnsupportedProtocol, b[0]));
                }
                return {};
            }
            case NewObj:
                return call("NEWOBJ arguments", "NEWOBJ class");
            case Tuple1:
                return tuple_of(1);
            case Tuple2:
                return tuple_of(2);
            case Tuple3:
                return tuple_of(3);
            case NewTrue:
                return push(true);
            case NewFalse:
                return push(false);
            default:
                return base::fail(error(PickleErrorKind::UnsupportedOpcode, opcode));
        }
    }

    std::span<const std::uint8_t> data_;
    std::size_t cursor_ = 0;
    std::size_t at_ = 0;
    std::vector<Value> stack_;
    std::vector<std::size_t> marks_;
    std::vector<Node> nodes_;
    std::map<std::uint32_t, Value> memo_;
    std::size_t copied_ = 0;
};

}  // namespace

const std::string* text_of(const Value& value) {
    const auto* text = std::get_if<Text>(&value);
    return text == nullptr ? nullptr : text->text.get();
}

// Finds entries with a text key only; an integer 1 is not found under "1". The pointer leads into
// the entries, so a later insert may invalidate it.
const Value* Dict::get(std::string_view key) const {
    const auto found = index_.find(DictKey{std::string(key)});
    return found == index_.end() ? nullptr : &entries_[found->second].second;
}

void Dict::insert(Value key, Value value) {
    const auto hashable = key_of(key);
    if (!hashable) {
        // A key without a lookup form is appended unconditionally: equal ones are not merged, and
        // the entry can be reached only by walking the entries.
        entries_.emplace_back(std::move(key), std::move(value));
        return;
    }
    // The index stores the position the entry is about to take, so it must be read before the
    // append. A repeated key keeps its first key and place and gets the new value, as in Python:
    // a=1, b=2, a=3 leaves a=3, b=2.
    const auto [position, inserted] = index_.try_emplace(*hashable, entries_.size());
    if (inserted) {
        entries_.emplace_back(std::move(key), std::move(value));
    } else {
        entries_[position->second].second = std::move(value);
    }
}

bool TensorRef::is_contiguous() const {
    if (size.size() != stride.size()) {
        return false;
    }
    std::uint64_t expected = 1;
    // Walks from the last dimension, whose stride must be 1, outwards. For size (2, 3) and stride
    // (3, 1), expected goes from 1 to 3 to 6 and both strides match; the transposed stride (1, 2)
    // fails at once. A tensor without dimensions passes.
    for (std::size_t k = size.size(); k > 0; --k) {
        const std::uint64_t dimension = size[k - 1];
        // A dimension of size 1 is never stepped along, so its stride does not affect the layout
        // and may hold anything.
        if (dimension != 1 && stride[k - 1] != expected) {
            return false;
        }
        // Dividing the maximum tests for overflow before the product is formed; the zero test
        // guards the division.
        if (dimension != 0 && expected > std::numeric_limits<std::uint64_t>::max() / dimension) {
            return false;
        }
        expected *= dimension;
    }
    return true;
}

const Node* Pickle::node(const Value& value) const {
    const auto* ref = std::get_if<NodeRef>(&value);
    // Gives null both for values that are not references and for an index outside this graph, so
    // callers have one case to handle.
    return ref == nullptr || ref->index >= nodes.size() ? nullptr : &nodes[ref->index];
}

std::string PickleError::message() const {
    switch (kind) {
        case PickleErrorKind::TooLarge:
            return fmt::format("pickle is too large ({} bytes)", number);
        case PickleErrorKind::TooManyValues:
            return "pickle builds too many values";
        case PickleErrorKind::UnexpectedEnd:
            return fmt::format("pickle ends unexpectedly at byte {}", at);
        case PickleErrorKind::NoStop:
            return "pickle has no STOP opcode";
        case PickleErrorKind::UnsupportedProtocol:
            return fmt::format("unsupported pickle protocol {}", number);
        case PickleErrorKind::UnsupportedOpcode:
            return fmt::format("unsupported pickle opcode 0x{:02x} at byte {}", number, at);
        case PickleErrorKind::StackUnderflow:
            return fmt::format("pickle stack underflow at byte {}", at);
        case PickleErrorKind::MarkMissing:
            return fmt::format("pickle MARK missing at byte {}", at);
        case PickleErrorKind::MemoEmpty:
            return fmt::format("pickle memo slot {} is empty at byte {}", number, at);
        case PickleErrorKind::Invalid:
            return fmt::format("invalid pickle at byte {}: {}", at, detail);
    }
    // A kind that matches no case above falls back to its bare detail text.
    return detail;
}

base::Result<Pickle, PickleError> Pickle::parse(std::span<const std::uint8_t> data) {
    // Checked before the machine starts, so oversized input costs no work. The position is 0
    // because no opcode has been read.
    if (data.size() > max_bytes) {
        return base::fail(PickleError{PickleErrorKind::TooLarge, 0, data.size(), {}});
    }
    return Machine(data).run();
}

}  // namespace quova_virtuoso::checkpoint::pickle
