#pragma once
// LinkSource: the caller-ID link (a serial modem or a network caller-ID box, whichever
// CIDCommPort names) as a call source. Start opens the link and sends the init string
// (InitLink), Stop closes it; its state and calls are the link's. The link stays the
// application's: the traffic window and the setup dialog use it directly.
#include "calls/CallerIdSource.h"
#include "cid/CommLink.h"

class LinkSource : public CallerIdSource {
  Q_OBJECT
 public:
  // The link and the settings must outlive the source.
  LinkSource(CommLink& link, const Settings& settings, QObject* parent = nullptr);

  void Start() override { link_.InitLink(); }
  void Stop() override { link_.ClosePort(); }
  LinkState State() const override { return link_.State(); }
  std::string Describe() const override { return settings_.CIDCommPort; }

 private:
  CommLink& link_;
  const Settings& settings_;
};
