// The host objects as a plug-in sees them: every call goes through the operation tables.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "kavlo/vst3/hostside/app.h"
#include "kavlo/vst3/hostside/attributes.h"
#include "kavlo/vst3/hostside/handler.h"
#include "kavlo/vst3/hostside/memory_stream.h"
#include "kavlo/vst3/hostside/message.h"
#include "kavlo/vst3/hostside/plug_frame.h"
#include "kavlo/vst3/hostside/run_loop.h"
#include "kit/object.h"

namespace kavlo::hostside {
namespace {

using memory_stream::MemoryStream;
using vst::kInvalidArgument;
using vst::kNoInterface;
using vst::kOutOfMemory;
using vst::kResultFalse;
using vst::kResultOk;

// A write is all or nothing. Ten bytes at position 12 would end at 22, past the capacity of 16, so
// neither data nor position changes. Four bytes end exactly at 16 and fit, but the failure mark
// stays set, so one refused write can still be noticed after later ones succeed.
TEST(MemoryStream, ARefusedWriteLeavesTheStreamAndMarksItForGood) {
    auto s = MemoryStream::with_capacity(16);
    vst::IBStream* stream = s->stream();
    std::uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    vst::int64 at = 0;
    // Seeking past the end is allowed and stores nothing. The gap is filled with zeros by the
    // first write that succeeds, which is why bytes 0 to 11 are zero below.
    ASSERT_EQ(stream->seek(12, vst::kIBSeekSet, &at), kResultOk);
    vst::int32 written = -1;
    EXPECT_EQ(stream->write(bytes, 10, &written), kOutOfMemory);
    EXPECT_TRUE(s->write_failed);
    EXPECT_TRUE(s->data.empty());
    EXPECT_EQ(s->position, 12);
    EXPECT_EQ(stream->write(bytes, 4, &written), kResultOk);
    EXPECT_EQ(written, 4);
    ASSERT_EQ(s->data.size(), 16u);
    EXPECT_EQ(std::vector<std::uint8_t>(s->data.begin(), s->data.begin() + 12), std::vector<std::uint8_t>(12, 0));
    EXPECT_EQ(s->data[12], 1);
    EXPECT_TRUE(s->write_failed);  // never cleared
    EXPECT_EQ(stream->write(nullptr, 1, nullptr), kInvalidArgument);
}

TEST(MemoryStream, ReadsStopAtTheEndAndSeeksRefuseWhatCannotBe) {
    std::vector<std::uint8_t> ten(10, 7);
    auto s = MemoryStream::with_contents(ten);
    vst::IBStream* stream = s->stream();
    std::uint8_t into[100];
    vst::int32 read = 0;
    vst::int64 at = 0;
    // From position 4 of ten bytes, a request for 100 returns 6. A read at the end still succeeds
    // and reports 0 bytes.
    ASSERT_EQ(stream->seek(4, vst::kIBSeekSet, &at), kResultOk);
    EXPECT_EQ(stream->read(into, 100, &read), kResultOk);
    EXPECT_EQ(read, 6);
    EXPECT_EQ(stream->read(into, 100, &read), kResultOk);
    EXPECT_EQ(read, 0);
    EXPECT_EQ(stream->seek(-1, vst::kIBSeekSet, &at), kInvalidArgument);
    EXPECT_EQ(stream->seek(0, 3, &at), kInvalidArgument);
    // Adding this offset to the size of 10 would overflow a signed 64-bit position. The three
    // refused seeks leave the position at 10, as tell confirms.
    EXPECT_EQ(stream->seek(INT64_MAX, vst::kIBSeekEnd, &at), kInvalidArgument);
    EXPECT_EQ(stream->tell(&at), kResultOk);
    EXPECT_EQ(at, 10);
    EXPECT_EQ(stream->seek(-3, vst::kIBSeekCur, &at), kResultOk);
    EXPECT_EQ(at, 7);
    EXPECT_EQ(stream->read(into, -1, &read), kInvalidArgument);
}

TEST(MemoryStream, TheLimitIsEightMebibytesOrTheContentsWhicheverIsLarger) {
    EXPECT_EQ(MemoryStream::with_contents(std::vector<std::uint8_t>(1024))->limit, 8u * 1024 * 1024);
    EXPECT_EQ(MemoryStream::with_contents(std::vector<std::uint8_t>(20u * 1024 * 1024))->limit, 20u * 1024 * 1024);
}

TEST(MemoryStream, AnOperationThatThrowsAnswersInternalErrorAndIsCounted) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator stops a request for exbibytes instead of throwing";
#endif
    // The capacity is set to the maximum so that the limit check cannot refuse the write first.
    // The write then needs about four exbibytes of storage, the allocation throws, and the
    // exception must become a result code before it reaches the plug-in. Data and position stay as
    // they were.
    auto s = MemoryStream::with_capacity(UINT64_MAX);
    vst::IBStream* stream = s->stream();
    vst::int64 at = 0;
    ASSERT_EQ(stream->seek(INT64_MAX / 2, vst::kIBSeekSet, &at), kResultOk);
    std::uint8_t byte = 1;
    EXPECT_EQ(stream->write(&byte, 1, nullptr), vst::kInternalError);
    EXPECT_EQ(s->count.panics, 1u);
    EXPECT_TRUE(s->data.empty());
    EXPECT_EQ(s->position, INT64_MAX / 2);
}

TEST(AttributeList, StringsAreCutToTheBufferWithATerminator) {
    auto list = attributes::make_attribute_list();
    vst::IAttributeList* a = list->list();
    ASSERT_EQ(a->setString("name", u"abcdefgh"), kResultOk);
    char16_t buffer[5];
    // The filler makes a missing terminator visible, since the buffer holds no zero of its own.
    std::fill(std::begin(buffer), std::end(buffer), u'x');
    // The size is in bytes, not characters: 10 bytes hold five UTF-16 units, so four letters and
    // the terminator fit. One byte cannot hold even the terminator, so that call fails.
    EXPECT_EQ(a->getString("name", buffer, 10), kResultOk);
    EXPECT_EQ(std::u16string(buffer), u"abcd");
    EXPECT_EQ(a->getString("name", buffer, 1), kResultFalse);
    EXPECT_EQ(a->getString("missing", buffer, 10), kResultFalse);
    EXPECT_EQ(a->getString(nullptr, buffer, 10), kInvalidArgument);
    EXPECT_EQ(a->setString("name", nullptr), kInvalidArgument);
}

// A value is returned only through the getter of its own kind, with no conversion from float to
// integer. Setting an existing key to another kind replaces the value and leaves the key at its
// old place, so "x" is still entry 0.
TEST(AttributeList, ValuesKeepTheirKindAndAKeyKeepsItsPlace) {
    auto list = attributes::make_attribute_list();
    vst::IAttributeList* a = list->list();
    ASSERT_EQ(a->setFloat("x", 0.5), kResultOk);
    ASSERT_EQ(a->setInt("y", 3), kResultOk);
    vst::int64 i = 0;
    double f = 0;
    EXPECT_EQ(a->getInt("x", &i), kResultFalse);
    EXPECT_EQ(a->getFloat("x", &f), kResultOk);
    EXPECT_EQ(f, 0.5);
    ASSERT_EQ(a->setInt("x", 42), kResultOk);
    EXPECT_EQ(a->getInt("x", &i), kResultOk);
    EXPECT_EQ(i, 42);
    EXPECT_EQ(list->entries[0].first, "x");
    EXPECT_EQ(a->getInt("x", nullptr), kInvalidArgument);

    // A null pointer is accepted only together with a size of zero.
    ASSERT_EQ(a->setBinary("empty", nullptr, 0), kResultOk);
    EXPECT_EQ(a->setBinary("bad", nullptr, 3), kInvalidArgument);
    const void* data = &i;
    // Starts at 99 so that the zero read back is known to have been written by the call.
    vst::uint32 size = 99;
    EXPECT_EQ(a->getBinary("empty", &data, &size), kResultOk);
    EXPECT_EQ(size, 0u);
    std::uint8_t bytes[3] = {1, 2, 3};
    ASSERT_EQ(a->setBinary("blob", bytes, 3), kResultOk);
    EXPECT_EQ(a->getBinary("blob", &data, &size), kResultOk);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(std::memcmp(data, bytes, 3), 0);
    EXPECT_EQ(a->getBinary("x", &data, &size), kResultFalse);
}

TEST(HostApplication, NamesItselfAndMakesOnlyMessages) {
    auto app = app::make_host_application();
    vst::IHostApplication* host = app->application();
    char16_t name[128];
    // Filling the buffer first shows that the host writes more than the name: even the last of the
    // 128 units must come back as zero.
    std::fill(std::begin(name), std::end(name), u'?');
    ASSERT_EQ(host->getName(name), kResultOk);
    EXPECT_EQ(std::u16string(name), u"kavlo");
    EXPECT_EQ(name[127], 0);
    EXPECT_EQ(host->getName(nullptr), kInvalidArgument);

    // Starts as a non-null pointer, because a refused request must also clear the result. It is
    // set again before the next call, which would otherwise find it null already.
    void* obj = &name;
    EXPECT_EQ(host->createInstance(vst::IAttributeList::iid.data(), vst::IAttributeList::iid.data(), &obj),
              kNoInterface);
    EXPECT_EQ(obj, nullptr);
    obj = &name;
    // The class is one the host can make, but the interface asked of it is not, so this is refused
    // as well.
    EXPECT_EQ(host->createInstance(vst::IMessage::iid.data(), vst::IBStream::iid.data(), &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(host->createInstance(nullptr, vst::IMessage::iid.data(), &obj), kInvalidArgument);

    ASSERT_EQ(host->createInstance(vst::IMessage::iid.data(), vst::FUnknown::iid.data(), &obj), kResultOk);
    // The object was requested as FUnknown and is cast from void* straight to IMessage, so both
    // must share one address. Adopting takes over the reference that createInstance returned.
    auto message = vst::Ref<vst::IMessage>::adopt(static_cast<vst::IMessage*>(obj));
    EXPECT_EQ(message->getMessageID(), nullptr);
    message->setMessageID("levels");
    EXPECT_STREQ(message->getMessageID(), "levels");
    message->setMessageID(nullptr);
    EXPECT_EQ(message->getMessageID(), nullptr);
    vst::IAttributeList* attributes = message->getAttributes();
    ASSERT_NE(attributes, nullptr);
    EXPECT_EQ(attributes->setInt("peak", 1), kResultOk);
}

// Covers the query rules: a null result pointer is an error, a failed query clears the result, and
// a successful one adds a reference that its holder gives back.
TEST(HostObjects, QueriesFollowTheRules) {
    auto app = app::make_host_application();
    vst::FUnknown* unknown = app->unknown();
    EXPECT_EQ(unknown->queryInterface(vst::IHostApplication::iid.data(), nullptr), kInvalidArgument);
    void* obj = &app;
    EXPECT_EQ(unknown->queryInterface(nullptr, &obj), kInvalidArgument);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(unknown->queryInterface(vst::IComponent::iid.data(), &obj), kNoInterface);
    EXPECT_EQ(vst::query<vst::IHostApplication>(unknown).ref.get(), app->application());
    EXPECT_EQ(app->count.references, 1u);  // the query's reference went with its holder

    auto handler = handler::make_component_handler();
    // The handler object shows three interfaces at different pointers. From any of them a query
    // must reach the other two, and asking for FUnknown must give the same pointer each time,
    // because that pointer serves as the object's identity.
    for (vst::FUnknown* view :
         {vst::unknown(handler->handler()), vst::unknown(handler->handler2()), vst::unknown(handler->unit_handler())}) {
        EXPECT_EQ(vst::query<vst::IComponentHandler>(view).ref.get(), handler->handler());
        EXPECT_EQ(vst::query<vst::IComponentHandler2>(view).ref.get(), handler->handler2());
        EXPECT_EQ(vst::query<vst::IUnitHandler>(view).ref.get(), handler->unit_handler());
        EXPECT_EQ(vst::query<vst::FUnknown>(view).ref.get(), vst::unknown(handler->handler()));
    }
    EXPECT_EQ(handler->count.references, 1u);
}

// The log holds 1024 edits. Later ones still answer success, so the plug-in sees no failure, but
// they are counted as lost and raise the revision.
TEST(ComponentHandler, EditsAreLoggedUpToTheCapacityAndTheRestCountedAsLost) {
    auto h = handler::make_component_handler();
    vst::IComponentHandler* handler = h->handler();
    for (int i = 0; i < 1024; ++i) {
        ASSERT_EQ(handler->beginEdit(static_cast<vst::ParamID>(i)), kResultOk);
    }
    EXPECT_EQ(h->revision, 0u);
    EXPECT_EQ(handler->beginEdit(5000), kResultOk);
    EXPECT_EQ(h->lost_edits, 1u);
    EXPECT_EQ(h->revision, 1u);
    // A value change raises the revision by itself, and losing it raises it once more, so 1
    // becomes 3. The lost beginEdit before it raised it only once.
    EXPECT_EQ(handler->performEdit(7, 0.5), kResultOk);  // lost: raises the revision twice
    EXPECT_EQ(h->revision, 3u);
    // Taking the log empties it, so the next edits are recorded again from the start. The value
    // 1.5 is logged as given, with no clamping to 1.
    auto log = h->take_edit_log();
    EXPECT_EQ(log.size(), 1024u);
    EXPECT_TRUE(h->edit_log.empty());
    EXPECT_EQ(handler->performEdit(7, 1.5), kResultOk);
    EXPECT_EQ(handler->endEdit(7), kResultOk);
    EXPECT_EQ(h->take_edit_log(), (std::vector<controller::ParameterEdit>{controller::ParameterEdit::perform(7, 1.5),
                                                                          controller::ParameterEdit::end(7)}));
    // These totals include lost edits: 1024 + 1 begins and 1 + 1 value changes, with a single end.
    EXPECT_EQ(h->begin_edits, 1025u);
    EXPECT_EQ(h->perform_edits, 2u);
    EXPECT_EQ(h->end_edits, 1u);
}

TEST(ComponentHandler, OnlyRestartsThatMayChangeProgramsRaiseTheRevision) {
    auto h = handler::make_component_handler();
    vst::IComponentHandler* handler = h->handler();
    // Latency and bus changes leave the revision alone, but their flags are still collected. Flags
    // from all calls are combined until take_restart_flags returns them and resets them to zero.
    EXPECT_EQ(handler->restartComponent(vst::kLatencyChanged | vst::kIoChanged), kResultOk);
    EXPECT_EQ(h->revision, 0u);
    EXPECT_EQ(handler->restartComponent(vst::kParamValuesChanged), kResultOk);
    EXPECT_EQ(h->revision, 1u);
    EXPECT_EQ(handler->restartComponent(1 << 20), kResultOk);  // unknown bits count too
    EXPECT_EQ(h->revision, 2u);
    EXPECT_EQ(h->take_restart_flags(), vst::kLatencyChanged | vst::kIoChanged | vst::kParamValuesChanged | (1 << 20));
    EXPECT_EQ(h->restart_flags, 0);

    // The other two interfaces feed the same revision: setDirty takes it from 2 to 3 and a program
    // list change to 4, while the unsupported request to open an editor between them adds nothing.
    vst::IComponentHandler2* h2 = h->handler2();
    EXPECT_EQ(h2->setDirty(true), kResultOk);
    EXPECT_TRUE(h->dirty);
    EXPECT_EQ(h->dirty_calls, 1u);
    EXPECT_EQ(h->revision, 3u);
    EXPECT_EQ(h2->requestOpenEditor("editor"), vst::kNotImplemented);
    EXPECT_EQ(h->unit_handler()->notifyProgramListChange(1, 0), kResultOk);
    EXPECT_EQ(h->revision, 4u);
}

// Epochs grow with each handler made and are never zero here, so two sessions can be told apart by
// number.
TEST(ComponentHandler, EveryHandlerHasAnEpochOfItsOwn) {
    auto a = handler::make_component_handler();
    auto b = handler::make_component_handler();
    EXPECT_NE(a->session_epoch, 0u);
    EXPECT_GT(b->session_epoch, a->session_epoch);
    EXPECT_FALSE(a->session_epoch_exhausted);
}

TEST(PlugFrame, RecordsTheRequestedSizeAndOffersTheRunLoop) {
    auto f = plug_frame::make_plug_frame();
    vst::IPlugFrame* frame = f->frame();
    vst::ViewRect rect{0, 0, 640, 480};
    // The rectangle is required, and a refused call must not mark a resize as requested. The view
    // pointer may be null, as the accepted call shows.
    EXPECT_EQ(frame->resizeView(nullptr, nullptr), kInvalidArgument);
    EXPECT_FALSE(f->resize_requested);
    EXPECT_EQ(frame->resizeView(nullptr, &rect), kResultOk);
    EXPECT_TRUE(f->resize_requested);
    EXPECT_EQ(f->requested_size, rect);
    EXPECT_EQ(f->resize_requests, 1u);
    // A plug-in can find the run loop through its frame or through the host application, and both
    // must lead to the one shared loop, or its handlers would be registered where nobody turns
    // them.
    auto loop = vst::query<vst::linux_ui::IRunLoop>(frame);
    EXPECT_EQ(loop.ref.get(), run_loop::RunLoop::shared().loop());
    auto app = app::make_host_application();
    EXPECT_EQ(vst::query<vst::linux_ui::IRunLoop>(app->application()).ref.get(), loop.ref.get());
}

/// A plug-in's handler for the run loop: counts its calls and reads its descriptor.
class Handlers : public test_plugins::PluginObject {
  public:
    Handlers() {
        offer<vst::linux_ui::IEventHandler>();
        offer<vst::linux_ui::ITimerHandler>();
    }
    // Takes one byte off the pipe. Left unread, it would keep the descriptor readable and every
    // later turn would call this again.
    void onFDIsSet(int fd) override {
        char byte;
        [[maybe_unused]] auto n = ::read(fd, &byte, 1);
        ++fd_calls;
    }
    void onTimer() override { ++timer_calls; }
    int fd_calls = 0;
    int timer_calls = 0;
};

// The number returned by turn is the count of handlers it called. Registering takes a reference on
// the handler and unregistering gives it back, so the object goes from 1 to 3 references and back
// to 1.
TEST(RunLoop, TurnsCallReadableDescriptorsAndDueTimersUntilTheyUnregister) {
    run_loop::RunLoop loop;
    vst::linux_ui::IRunLoop* l = loop.loop();
    auto* handlers = new Handlers();
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    auto* on_fd = handlers->as<vst::linux_ui::IEventHandler>();
    auto* on_timer = handlers->as<vst::linux_ui::ITimerHandler>();
    ASSERT_EQ(l->registerEventHandler(on_fd, pipe_fds[0]), kResultOk);
    // An interval of zero makes the timer due on every turn.
    ASSERT_EQ(l->registerTimer(on_timer, 0), kResultOk);
    EXPECT_EQ(l->registerEventHandler(nullptr, 0), kInvalidArgument);
    EXPECT_EQ(handlers->references(), 3u);

    EXPECT_EQ(loop.turn(std::chrono::milliseconds(0)), 1u);  // the timer only
    ASSERT_EQ(::write(pipe_fds[1], "x", 1), 1);
    // The byte is already waiting, so this turn calls both the descriptor handler and the timer;
    // the wait of up to a second is only a margin.
    EXPECT_EQ(loop.turn(std::chrono::milliseconds(1000)), 2u);
    EXPECT_EQ(handlers->fd_calls, 1);
    EXPECT_EQ(handlers->timer_calls, 2);

    ASSERT_EQ(l->unregisterEventHandler(on_fd), kResultOk);
    ASSERT_EQ(l->unregisterTimer(on_timer), kResultOk);
    EXPECT_TRUE(loop.empty());
    EXPECT_EQ(handlers->references(), 1u);
    // The pipe is readable again, but nothing is registered any more, so the turn must call no
    // one.
    ASSERT_EQ(::write(pipe_fds[1], "x", 1), 1);
    EXPECT_EQ(loop.turn(std::chrono::milliseconds(0)), 0u);
    // Gives up the test's own reference, the last one left after both handlers were unregistered.
    handlers->release();
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
}

}  // namespace
}  // namespace kavlo::hostside
