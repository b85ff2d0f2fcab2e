/*
 * Implements connection points, which keep advised sinks under a mutex with increasing cookies, a
 * container that finds a point by interface id, enumerators over snapshots, and an IDispatch event
 * sink that forwards Invoke to a handler. Firing never holds the lock while it calls a sink: it
 * copies the cookie list, then fetches each sink again by cookie just before calling it, so
 * handlers may Advise or Unadvise during a fire. Sinks dropped by Unadvise or UnadviseAll are
 * released after the lock is let go.
 */
#include "platform/com/connection_point.h"

#include <algorithm>

namespace com {
namespace {

// An enumerator over a snapshot of items, each held with a reference.
template <class Interface, class Item, class Holder>
class SnapshotEnum : public ObjectRoot, public Interface {
 public:
  using Copy = Item (*)(const Holder&);  // hands out one item with a new reference
  // Items are moved in at construction, so later changes to the source do not show in the
  // enumeration.
  SnapshotEnum(std::vector<Holder> items, Copy copy, size_t position = 0)
      : items_(std::move(items)), copy_(copy), position_(position) {}

  IUnknown* FindInterface(REFIID riid) override {
    if (riid == IID_IUnknown || riid == Interface::kIid) return static_cast<Interface*>(this);
    return nullptr;
  }
  HRESULT Next(ULONG count, Item* out, ULONG* fetched) override {
    // Asking for more than one item needs fetched; a count of 0 returns S_OK with nothing fetched.
    if (!out || (count > 1 && !fetched)) return E_POINTER;
    ULONG n = 0;
    while (n < count && position_ < items_.size()) out[n++] = copy_(items_[position_++]);
    if (fetched) *fetched = n;
    // Example: with 3 items at position 1, Next(5) hands out 2, sets *fetched to 2 and answers
    // S_FALSE.
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    // position_ never passes items_.size(), so this subtraction cannot wrap.
    size_t left = items_.size() - position_;
    position_ += std::min<size_t>(count, left);
    // Example: Skip(5) with 2 left moves to the end and answers S_FALSE.
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT Clone(Interface** copy) override {
    if (!copy) return E_POINTER;
    // The clone gets its own copy of the snapshot at the same position, so advancing one leaves
    // the other where it was; it holds no module.
    return ComObject<SnapshotEnum>::CreateInstance(nullptr, Interface::kIid,
                                                   reinterpret_cast<void**>(copy), items_, copy_,
                                                   position_);
  }

 private:
  std::vector<Holder> items_;
  Copy copy_;
  size_t position_;
};

struct ConnectionItem {
  ComPtr<IUnknown> sink;
  DWORD cookie;
};

CONNECTDATA CopyConnection(const ConnectionItem& item) {
  // The caller of Next owns this added reference on the sink.
  item.sink->AddRef();
  return {item.sink.get(), item.cookie};
}

IConnectionPoint* CopyPoint(const ComPtr<IConnectionPoint>& point) {
  point->AddRef();
  return point.get();
}

using ConnectionsEnum = SnapshotEnum<IEnumConnections, CONNECTDATA, ConnectionItem>;
using PointsEnum = SnapshotEnum<IEnumConnectionPoints, IConnectionPoint*, ComPtr<IConnectionPoint>>;

}  // namespace

HRESULT ConnectionPoint::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IConnectionPoint) {
    *object = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT ConnectionPoint::GetConnectionInterface(IID* iid) {
  if (!iid) return E_POINTER;
  *iid = iid_;
  return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
  if (!container) return E_POINTER;
  *container = container_;
  // The caller receives an added reference to the container.
  container_->AddRef();
  return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (!sink || !cookie) return E_POINTER;
  *cookie = 0;
  ComPtr<IUnknown> held;
  // The point stores the interface the sink answers for iid_, not the pointer passed in; a sink
  // without that interface is refused.
  if (FAILED(sink->QueryInterface(iid_, held.receive_void())) || !held)
    return CONNECT_E_CANNOTCONNECT;
  std::lock_guard<std::mutex> guard(lock_);
  // Because *cookie was zeroed first, a failed Advise leaves the caller with 0.
  if (next_cookie_ == 0) return CONNECT_E_ADVISELIMIT;  // cookies are never reused
  *cookie = next_cookie_++;
  // Connections are appended, so sinks are fired in the order they were advised.
  connections_.push_back({*cookie, std::move(held)});
  return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie) {
  ComPtr<IUnknown> released;  // let go of the sink outside the lock
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = std::find_if(connections_.begin(), connections_.end(),
                           [&](const Connection& c) { return c.cookie == cookie; });
    // An unknown or already-removed cookie answers CONNECT_E_NOCONNECTION.
    if (it == connections_.end()) return CONNECT_E_NOCONNECTION;
    released = std::move(it->sink);
    connections_.erase(it);
  }
  return S_OK;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** connections) {
  if (!connections) return E_POINTER;
  std::vector<ConnectionItem> items;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Copying each ComPtr keeps its sink alive for the enumerator even if it is unadvised later.
    for (const auto& c : connections_) items.push_back({c.sink, c.cookie});
  }
  return ComObject<ConnectionsEnum>::CreateInstance(nullptr, IID_IEnumConnections,
                                                    reinterpret_cast<void**>(connections),
                                                    std::move(items), &CopyConnection);
}

std::vector<ComPtr<IUnknown>> ConnectionPoint::Sinks() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<ComPtr<IUnknown>> sinks;
  sinks.reserve(connections_.size());
  for (const auto& c : connections_) sinks.push_back(c.sink);
  return sinks;
}

size_t ConnectionPoint::SinkCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return connections_.size();
}

std::vector<DWORD> ConnectionPoint::Cookies() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<DWORD> cookies;
  cookies.reserve(connections_.size());
  for (const auto& c : connections_) cookies.push_back(c.cookie);
  return cookies;
}

ComPtr<IUnknown> ConnectionPoint::SinkOf(DWORD cookie) const {
  std::lock_guard<std::mutex> guard(lock_);
  for (const auto& c : connections_)
    if (c.cookie == cookie) return c.sink;
  return {};
}

HRESULT ConnectionPoint::FireDispatch(DISPID id, std::span<const VARIANT> args) {
  HRESULT last = S_OK;
  for (DWORD cookie : Cookies()) {
    // A sink unadvised by an earlier sink's handler is not called any more: its host may
    // already have torn down what the handler uses.
    const ComPtr<IUnknown> sink = SinkOf(cookie);
    if (!sink) continue;
    // The sink was obtained as the point's dispinterface, which is an IDispatch.
    auto* dispatch = reinterpret_cast<IDispatch*>(sink.get());
    Variant result;
    // Only the last call's HRESULT is returned: an earlier failure followed by a success reports
    // success, and no sinks gives S_OK.
    last = InvokeById(dispatch, id, args, &result);
  }
  return last;
}

HRESULT ConnectionPoint::FireLongs(DISPID id, std::initializer_list<LONG> args) {
  std::vector<Variant> values;
  values.reserve(args.size());
  for (LONG a : args) values.emplace_back(a);
  std::vector<VARIANT> plain(values.begin(), values.end());  // shallow: values owns nothing
  return FireDispatch(id, plain);
}

void ConnectionPoint::UnadviseAll() {
  std::vector<Connection> dropped;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // dropped is destroyed at the end of the function, after the guard's scope, so every sink is
    // released outside the lock.
    dropped.swap(connections_);
  }
}

HRESULT ConnectionPointContainerImpl::EnumConnectionPoints(IEnumConnectionPoints** points) {
  if (!points) return E_POINTER;
  std::vector<ComPtr<IConnectionPoint>> items;
  for (ConnectionPoint* p : points_) items.emplace_back(p);
  return ComObject<PointsEnum>::CreateInstance(nullptr, IID_IEnumConnectionPoints,
                                               reinterpret_cast<void**>(points),
                                               std::move(items), &CopyPoint);
}

HRESULT ConnectionPointContainerImpl::FindConnectionPoint(REFIID riid, IConnectionPoint** point) {
  if (!point) return E_POINTER;
  *point = nullptr;
  // The first point with a matching interface id is returned, with a reference added for the
  // caller.
  for (ConnectionPoint* p : points_) {
    if (p->iid() == riid) {
      p->AddRef();
      *point = p;
      return S_OK;
    }
  }
  return CONNECT_E_NOCONNECTION;
}

IUnknown* EventSink::FindInterface(REFIID riid) {
  // The sink also answers for events_iid_, so a point's Advise, which asks for that interface,
  // succeeds.
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == events_iid_)
    return static_cast<IDispatch*>(this);
  return nullptr;
}

HRESULT EventSink::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT EventSink::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  // No type information exists, in line with GetTypeInfoCount reporting 0.
  return DISP_E_BADINDEX;
}

HRESULT EventSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
  // No names resolve, so callers must invoke by DISPID.
  return DISP_E_UNKNOWNNAME;
}

HRESULT EventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*,
                          EXCEPINFO*, UINT*) {
  // With no handler, every event is accepted and ignored.
  return handler_ ? handler_(id, params) : S_OK;
}

}  // namespace com
