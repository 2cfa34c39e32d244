#pragma once
// ExtraSources: the caller-ID sources beside CIDCommPort's, [Source2] ... [Source8] of
// vynRinglet.ini (see SourceConfig). Each is a source of its own: a modem or a network box
// on its own link (CommLink, with its own receive buffer and parser), or an NCID client
// for "ncid:host:port". They share the event loop and nothing else, so a source that is
// down, slow or flooding costs the others no more than reading its bytes.
//
//  - Apply(configs): makes the running set match the settings (start-up and SIGHUP). A
//    source whose section is unchanged is left alone, its port open; a changed one is
//    closed and opened anew; one whose section is gone (or whose Port is empty) is closed.
//    Each change is one log line ("Source3 started on /dev/ttyUSB1, line work", "Source3
//    removed").
//  - SharedSettingsChanged(): the [General] keys every link reads (the number and name
//    prefixes, InsertModemCrLf) are taken again, without re-opening a port.
//  - callHeard: each call, with its source number and Line= label set.
//  - stateChanged: after every change of any source's state; Statuses() lists them.
// Log lines of a source start with its section name. Everything runs on the owner's thread.
#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calls/CallerIdSource.h"
#include "calls/SourceConfig.h"
#include "cid/CommLink.h"
#include "common/Settings.h"
#include "common/SourceStatus.h"
#include "host/HostHooks.h"

class ExtraSources : public QObject {
  Q_OBJECT
 public:
  using LinkSetUp = std::function<void(CommLink& link)>;
  using ShuttingDown = std::function<bool()>;

  // shared: the program's settings (must outlive this); setUp gives each new link its
  // timers and clock.
  ExtraSources(const Settings& shared, HostHooks log, ShuttingDown shuttingDown, LinkSetUp setUp,
               QObject* parent = nullptr);
  ~ExtraSources() override;

  void Apply(const std::vector<SourceConfig>& configs);
  void SharedSettingsChanged();
  // Closes every source (shutdown); Apply opens them again.
  void StopAll();
  std::vector<SourceStatus> Statuses() const;
  std::size_t Count() const { return sources_.size(); }
  // The link of a source number (a modem or box), or null.
  CommLink* Link(int number) const;

 signals:
  void callHeard(const CallerIdCall& call);
  void stateChanged();

 private:
  struct Source;
  std::unique_ptr<Source> Make(const SourceConfig& config);
  void CopyShared(Settings& own, const SourceConfig& config) const;
  void Log(const std::string& text) const;

  const Settings& shared_;
  HostHooks log_;
  ShuttingDown shuttingDown_;
  LinkSetUp setUp_;
  std::vector<std::unique_ptr<Source>> sources_;  // by source number
};
