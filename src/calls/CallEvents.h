#pragma once
// CallEvents: the one place a completed call is announced inside the program.
// The application emits callCompleted once per completed call, after it has been
// named, and callUpdated when a later answer (the reverse lookup) names it anew.
// Every output (xAP announcement, display datagram, history, MQTT, NCID, web page,
// desktop) connects to these signals; slots run in the order they were connected,
// so the xAP announcement is connected first. No output calls another, and a slot
// must return quickly: slow work (disk, network) is queued by the output itself.
#include <QObject>

#include "common/CompletedCall.h"

class CallEvents : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  void Complete(const CompletedCall& call) { emit callCompleted(call); }
  // A call learnt of too late to ring (IsStale): kept, never announced.
  void Late(const CompletedCall& call) { emit callLate(call); }
  void Update(const CompletedCall& call) { emit callUpdated(call); }
  void HeardAgain(const CompletedCall& call) { emit callHeardAgain(call); }

 signals:
  void callCompleted(const CompletedCall& call);
  void callUpdated(const CompletedCall& call);
  // Only the outputs that keep or list calls (the history, the web page, MQTT's last call)
  // listen to it.
  void callLate(const CompletedCall& call);
  // A call already announced, heard again on another line: the same call with that line
  // added to its line. Only the outputs that keep or list calls listen; nothing announces
  // it again.
  void callHeardAgain(const CompletedCall& call);
};
