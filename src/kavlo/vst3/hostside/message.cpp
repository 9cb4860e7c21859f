/*
 * Stores a message's optional id and hands out the one attribute list made together with it,
 * behind a single static operation table.
 */
#include "kavlo/vst3/hostside/message.h"

namespace kavlo::hostside::message {
namespace {

MessageObject* self_of(void* self) {
    return owner_of<MessageObject>(self, 0);
}

vst::tresult query(vst::FUnknown* self, const char* iid, void** obj) {
    return query_single<vst::IMessage>(self_of(self), self, iid, obj);
}

constexpr vst::IMessageVtbl kTable{
    {query, [](vst::FUnknown* self) { return add_reference(self_of(self)); },
     [](vst::FUnknown* self) { return release_reference(self_of(self)); }},
    [](vst::IMessage* self) -> vst::FIDString {
        MessageObject* m = self_of(self);
        // The pointer leads into the stored string, so it is valid only until the id is set again
        // or the message is destroyed.
        return guarded<vst::FIDString>(m->count, nullptr, [&] { return m->id ? m->id->c_str() : nullptr; });
    },
    [](vst::IMessage* self, vst::FIDString id) {
        MessageObject* m = self_of(self);
        guarded<int>(m->count, 0, [&] {
            // Copying frees the plug-in from keeping its string alive, and a null id clears the
            // stored one.
            m->id = id != nullptr ? std::optional<std::string>(id) : std::nullopt;
            return 0;
        });
    },
    [](vst::IMessage* self) -> vst::IAttributeList* { return self_of(self)->attributes->list(); },
};

}  // namespace

MessageObject::MessageObject() : vtbl(&kTable), attributes(attributes::make_attribute_list()) {}

}  // namespace kavlo::hostside::message
