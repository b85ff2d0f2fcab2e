/*
 * Tests a connection point: Source exposes one event point for kEventsIid, MakeSink builds sinks
 * whose handler logs each event as a Call, and the fixture fetches the point through
 * FindConnectionPoint before each test. Tests advise sinks, fire through FireLongs, and check
 * delivery, argument order, cookies and enumeration. They also check what happens when a handler
 * unadvises itself or another sink, or advises and fires again from inside a firing. The last test
 * checks that a sink of another interface is refused and that enumeration yields the one point.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/com/connection_point.h"

namespace {

// The only interface the Source's point accepts; MakeSink creates its sinks for this IID so Advise
// takes them.
constexpr IID kEventsIid = com::GuidLiteral("5C1E3D20-1B7A-4E64-9C55-7F6A3B2C1D01");

// An object with one event point and a method that fires it.
class Source : public com::ObjectRoot, public com::ConnectionPointContainerImpl {
 public:
  // The point is built from the container pointer, the object and the event IID, then registered
  // so the fixture's FindConnectionPoint can return it.
  Source() : events_(static_cast<IConnectionPointContainer*>(this), this, kEventsIid) {
    AddConnectionPoint(&events_);
  }
  // Only IConnectionPointContainer is listed in the map.
  IUnknown* FindInterface(REFIID riid) override {
    static constexpr com::InterfaceEntry<Source> kMap[] = {
        com::Entry<Source, IConnectionPointContainer>()};
    return com::FindInMap(this, kMap, riid);
  }
  // Fires dispatch id 1 with the two LONGs in the order given; the tests expect exactly id 1 and
  // {code, value} in each sink.
  HRESULT Fire(LONG code, LONG value) { return events_.FireLongs(1, {code, value}); }
  // Direct access for checks the IConnectionPoint interface does not offer, such as SinkCount and
  // UnadviseAll.
  com::ConnectionPoint& events() { return events_; }

 private:
  com::ConnectionPoint events_;
};

// One event as a sink received it.
struct Call {
  DISPID id;
  std::vector<LONG> args;  // in natural order
};

// The handler logs each event before running extra, so a test can act from inside a firing and the
// triggering call is still counted. The log must outlive every firing that reaches the sink.
com::ComPtr<com::ComObject<com::EventSink>> MakeSink(std::vector<Call>* log,
                                                     std::function<void()> extra = {}) {
  com::ComPtr<com::ComObject<com::EventSink>> sink;
  com::ComObject<com::EventSink>::Create(
      nullptr, &sink, kEventsIid, [log, extra](DISPID id, DISPPARAMS* params) -> HRESULT {
        Call call{id, {}};
        // DISPPARAMS holds the last argument at index 0, so walking from cArgs - 1 down to 0
        // restores call order: rgvarg {7, 18} gives args {18, 7}. Only lVal is read, so every
        // argument is taken as a LONG.
        for (UINT i = params->cArgs; i-- > 0;) call.args.push_back(params->rgvarg[i].lVal);
        log->push_back(call);
        if (extra) extra();
        return S_OK;
      });
  return sink;
}

class EventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(com::ComObject<Source>::Create(nullptr, &source_), S_OK);
    // The fixture keeps this reference so each test can advise through the plain IConnectionPoint
    // interface.
    ASSERT_EQ(source_->FindConnectionPoint(kEventsIid, point_.receive()), S_OK);
  }
  com::ComPtr<com::ComObject<Source>> source_;
  com::ComPtr<IConnectionPoint> point_;
};

TEST_F(EventsTest, FiringReachesEverySinkWithArgumentsInOrder) {
  std::vector<Call> first, second;
  auto a = MakeSink(&first);
  auto b = MakeSink(&second);
  DWORD ca = 0, cb = 0;
  ASSERT_EQ(point_->Advise(static_cast<IDispatch*>(a.get()), &ca), S_OK);
  ASSERT_EQ(point_->Advise(static_cast<IDispatch*>(b.get()), &cb), S_OK);
  // Distinct cookies let each sink be removed on its own below.
  EXPECT_NE(ca, cb);
  source_->Fire(18, 7);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].id, 1);
  EXPECT_EQ(first[0].args, (std::vector<LONG>{18, 7}));
  EXPECT_EQ(second.size(), 1u);

  com::ComPtr<IEnumConnections> connections;
  ASSERT_EQ(point_->EnumConnections(connections.receive()), S_OK);
  CONNECTDATA data[3];
  ULONG fetched = 0;
  // Asking for three with only two connections gives S_FALSE and fetched 2.
  EXPECT_EQ(connections->Next(3, data, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  // Each CONNECTDATA from Next holds a reference to its sink that the caller releases.
  for (ULONG i = 0; i < fetched; ++i) data[i].pUnk->Release();

  EXPECT_EQ(point_->Unadvise(ca), S_OK);
  // A cookie is good for one Unadvise only.
  EXPECT_EQ(point_->Unadvise(ca), CONNECT_E_NOCONNECTION);
  source_->Fire(1, 2);
  EXPECT_EQ(first.size(), 1u);
  EXPECT_EQ(second.size(), 2u);
}

TEST_F(EventsTest, SinkMayUnadviseItselfAndOthersAreStillCalled) {
  std::vector<Call> log, other;
  DWORD cookie = 0;
  IConnectionPoint* point = point_.get();
  // cookie is captured by reference and is filled by Advise before the first Fire, so the handler
  // removes the right connection.
  auto self_removing = MakeSink(&log, [&] { EXPECT_EQ(point->Unadvise(cookie), S_OK); });
  auto b = MakeSink(&other);
  ASSERT_EQ(point_->Advise(static_cast<IDispatch*>(self_removing.get()), &cookie), S_OK);
  DWORD cb = 0;
  ASSERT_EQ(point_->Advise(static_cast<IDispatch*>(b.get()), &cb), S_OK);
  self_removing.reset();  // the point holds the only reference now
  // On the first event the handler unadvises itself, which drops the last reference while its own
  // call is running; the second event reaches only b.
  source_->Fire(3, 4);
  source_->Fire(5, 6);
  EXPECT_EQ(log.size(), 1u);  // removed after the first event, freed safely
  EXPECT_EQ(other.size(), 2u);
  EXPECT_EQ(source_->events().SinkCount(), 1u);
}

TEST_F(EventsTest, SinkUnadvisedByAnEarlierHandlerIsNotCalledAgain) {
  std::vector<Call> first_log, second_log;
  DWORD second_cookie = 0;
  IConnectionPoint* point = point_.get();
  // The first sink's handler removes the second, which was advised after it, before the second is
  // called.
  auto first = MakeSink(&first_log, [&] { EXPECT_EQ(point->Unadvise(second_cookie), S_OK); });
  auto second = MakeSink(&second_log);
  DWORD first_cookie = 0;
  ASSERT_EQ(point_->Advise(static_cast<IDispatch*>(first.get()), &first_cookie), S_OK);
  ASSERT_EQ(point_->Advise(static_cast<IDispatch*>(second.get()), &second_cookie), S_OK);
  source_->Fire(7, 8);
  EXPECT_EQ(first_log.size(), 1u);
  EXPECT_TRUE(second_log.empty());  // gone before its turn came
  EXPECT_EQ(source_->events().SinkCount(), 1u);
  // Removes the remaining sink while the logs its handler writes to still exist.
  EXPECT_EQ(point_->Unadvise(first_cookie), S_OK);
}

TEST_F(EventsTest, SinkMayAdviseAndFireFromItsHandler) {
  std::vector<Call> log, late;
  auto late_sink = MakeSink(&late);
  Source* source = source_.get();
  IConnectionPoint* point = point_.get();
  int depth = 0;
  // depth lets only the outermost call advise and fire again, so nesting stops after one level.
  auto reentrant = MakeSink(&log, [&] {
    if (depth++ == 0) {
      DWORD c = 0;
      EXPECT_EQ(point->Advise(static_cast<IDispatch*>(late_sink.get()), &c), S_OK);
      source->Fire(9, 9);  // nested firing sees the new sink
    }
  });
  DWORD cookie = 0;
  ASSERT_EQ(point_->Advise(static_cast<IDispatch*>(reentrant.get()), &cookie), S_OK);
  source_->Fire(1, 1);
  // Two calls to the reentrant sink (outer and nested) but one to late_sink: the outer firing that
  // was running when late_sink was advised does not call it.
  EXPECT_EQ(log.size(), 2u);
  EXPECT_EQ(late.size(), 1u);
  // Drops the point's references to both sinks before the captured locals go out of scope.
  source_->events().UnadviseAll();
}

TEST_F(EventsTest, RefusesSinksOfTheWrongInterface) {
  constexpr IID other_iid = com::GuidLiteral("5C1E3D20-1B7A-4E64-9C55-7F6A3B2C1D99");
  com::ComPtr<com::ComObject<com::EventSink>> stranger;
  // A null handler is enough because this sink is never advised successfully.
  com::ComObject<com::EventSink>::Create(nullptr, &stranger, other_iid, nullptr);
  // Preset to a nonzero value to check that a failed Advise sets the cookie to 0.
  DWORD cookie = 7;
  EXPECT_EQ(point_->Advise(static_cast<IDispatch*>(stranger.get()), &cookie),
            CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(cookie, 0u);
  com::ComPtr<IConnectionPoint> none;
  EXPECT_EQ(source_->FindConnectionPoint(other_iid, none.receive()), CONNECT_E_NOCONNECTION);

  com::ComPtr<IEnumConnectionPoints> points;
  ASSERT_EQ(source_->EnumConnectionPoints(points.receive()), S_OK);
  IConnectionPoint* found = nullptr;
  ULONG fetched = 0;
  // The container has one point, so a request for one returns S_OK.
  ASSERT_EQ(points->Next(1, &found, &fetched), S_OK);
  IID iid{};
  found->GetConnectionInterface(&iid);
  EXPECT_EQ(iid, kEventsIid);
  // Releases the reference Next handed out.
  found->Release();
}

}  // namespace
