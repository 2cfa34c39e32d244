#pragma once
// CallerIdSource: one place calls come from (the modem or network box, an NCID server, and
// next the router's call monitor and SIP). The application starts and stops a source, shows
// its state, and names every call it hears; nothing else about a source is shared.
//  - Start: opens, and keeps trying by itself until Stop when the other side is away.
//  - Stop: closes; no more attempts and no more calls until Start.
//  - State: open, trying (with the last failure) or down (with the reason), as a value.
//  - Describe: what it listens to, for status lines ("/dev/ttyACM0", "NCID server h:p").
//  - callHeard: a complete call, not yet named; stateChanged: after every change of State.
#include <QObject>
#include <string>

#include "common/CallerIdCall.h"
#include "common/LinkState.h"

class CallerIdSource : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual LinkState State() const = 0;
  virtual std::string Describe() const = 0;

 signals:
  void callHeard(const CallerIdCall& call);
  void stateChanged();
};
