// Events: connection point container and points.
//
// A ConnectionPoint lives inside its object and forwards AddRef/Release to it. Firing goes
// through the connections present when it starts, taking each sink (with a reference) under
// the point's lock and calling it outside it, so a sink may Unadvise, Advise or call back into
// the object from its handler; a connection removed meanwhile is skipped.
#pragma once
#include <functional>
#include <initializer_list>
#include <mutex>
#include <span>
#include <vector>

#include "platform/com/dispatch.h"
#include "platform/com/object.h"

struct IConnectionPointContainer;

struct CONNECTDATA {
  IUnknown* pUnk;
  DWORD dwCookie;
};

struct IEnumConnections : IUnknown {
  static constexpr IID kIid = com::GuidLiteral("B196B287-BAB4-101A-B69C-00AA00341D07");
  virtual HRESULT Next(ULONG count, CONNECTDATA* items, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumConnections** copy) = 0;

 protected:
  ~IEnumConnections() = default;
};

struct IConnectionPoint : IUnknown {
  static constexpr IID kIid = com::GuidLiteral("B196B286-BAB4-101A-B69C-00AA00341D07");
  virtual HRESULT GetConnectionInterface(IID* iid) = 0;
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
  virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
  virtual HRESULT Unadvise(DWORD cookie) = 0;
  virtual HRESULT EnumConnections(IEnumConnections** connections) = 0;

 protected:
  ~IConnectionPoint() = default;
};

struct IEnumConnectionPoints : IUnknown {
  static constexpr IID kIid = com::GuidLiteral("B196B285-BAB4-101A-B69C-00AA00341D07");
  virtual HRESULT Next(ULONG count, IConnectionPoint** items, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumConnectionPoints** copy) = 0;

 protected:
  ~IEnumConnectionPoints() = default;
};

struct IConnectionPointContainer : IUnknown {
  static constexpr IID kIid = com::GuidLiteral("B196B284-BAB4-101A-B69C-00AA00341D07");
  virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) = 0;
  virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) = 0;

 protected:
  ~IConnectionPointContainer() = default;
};

inline constexpr IID IID_IConnectionPoint = IConnectionPoint::kIid;
inline constexpr IID IID_IConnectionPointContainer = IConnectionPointContainer::kIid;
inline constexpr IID IID_IEnumConnections = IEnumConnections::kIid;
inline constexpr IID IID_IEnumConnectionPoints = IEnumConnectionPoints::kIid;

namespace com {

class ConnectionPoint final : public IConnectionPoint {
 public:
  // owner: the object's controlling IUnknown; container: its IConnectionPointContainer.
  ConnectionPoint(IUnknown* owner, IConnectionPointContainer* container, REFIID iid)
      : owner_(owner), container_(container), iid_(iid) {}
  ConnectionPoint(const ConnectionPoint&) = delete;
  ConnectionPoint& operator=(const ConnectionPoint&) = delete;

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return owner_->AddRef(); }
  ULONG Release() override { return owner_->Release(); }

  HRESULT GetConnectionInterface(IID* iid) override;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
  // The sink must answer the point's interface identifier.
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
  HRESULT Unadvise(DWORD cookie) override;
  HRESULT EnumConnections(IEnumConnections** connections) override;

  const IID& iid() const { return iid_; }
  // The connected sinks now, each with a reference (as the point's interface).
  std::vector<ComPtr<IUnknown>> Sinks() const;
  size_t SinkCount() const;

  // Calls Invoke(id, args) as a method on every sink of a dispinterface point; args are in
  // their natural order. A failing sink does not stop the others; the last result is returned.
  HRESULT FireDispatch(DISPID id, std::span<const VARIANT> args);
  // The usual case: every argument a VT_I4.
  HRESULT FireLongs(DISPID id, std::initializer_list<LONG> args);
  // Drops every connection (when the object is destroyed or closed).
  void UnadviseAll();

 private:
  struct Connection {
    DWORD cookie;
    ComPtr<IUnknown> sink;
  };
  std::vector<DWORD> Cookies() const;
  // The sink still connected under cookie, with a reference; empty once unadvised.
  ComPtr<IUnknown> SinkOf(DWORD cookie) const;
  IUnknown* owner_;
  IConnectionPointContainer* container_;
  IID iid_;
  mutable std::mutex lock_;
  std::vector<Connection> connections_;
  DWORD next_cookie_ = 1;
};

// The container half, mixed into an object: T lists its points in its constructor with
// AddConnectionPoint and answers IConnectionPointContainer through its interface map.
class ConnectionPointContainerImpl : public IConnectionPointContainer {
 public:
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override;
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) override;

 protected:
  void AddConnectionPoint(ConnectionPoint* point) { points_.push_back(point); }
  std::span<ConnectionPoint* const> ConnectionPoints() const { return points_; }

 private:
  std::vector<ConnectionPoint*> points_;
};

// A host-side sink: an IDispatch that answers its event interface and hands each call to a
// handler. Create with ComObject<EventSink>::Create(nullptr, &ptr, iid, handler).
class EventSink : public ObjectRoot, public IDispatch {
 public:
  using Handler = std::function<HRESULT(DISPID id, DISPPARAMS* params)>;
  EventSink(const IID& events_iid, Handler handler)
      : events_iid_(events_iid), handler_(std::move(handler)) {}

  IUnknown* FindInterface(REFIID riid) override;
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* excepinfo, UINT* argerr) override;

 private:
  IID events_iid_;
  Handler handler_;
};

}  // namespace com
