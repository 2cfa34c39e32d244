/*
 * Forwards the link's completed calls as callHeard and its port-status changes as stateChanged.
 */
#include "cid/LinkSource.h"

LinkSource::LinkSource(CommLink& link, const Settings& settings, QObject* parent)
    : CallerIdSource(parent), link_(link), settings_(settings) {
  connect(&link_, &CommLink::callReceived, this, &CallerIdSource::callHeard);
  connect(&link_, &CommLink::PortStatusChanged, this, &CallerIdSource::stateChanged);
}
