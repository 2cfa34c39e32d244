/*
 * Keeps the running extra sources in sources_, sorted by source number. Each Source owns its
 * section's config, for a modem or box its own Settings copy and CommLink, and the CallerIdSource
 * reading it. Apply matches wanted configs to running ones by number, stops and drops the changed
 * or gone ones, then builds the missing ones through Make, which forwards each call stamped with
 * its number and line. CopyShared copies the shared settings into a link's Settings at creation
 * and again on SharedSettingsChanged.
 */
#include "app/ExtraSources.h"

#include <algorithm>

#include "cid/LinkSource.h"
#include "ncid/NcidConfig.h"
#include "ncid/NcidSource.h"

namespace {
constexpr const char* kProgram = "xapvynCID";
}  // namespace

struct ExtraSources::Source {
  // Kept so Apply can compare the running section with the wanted one.
  SourceConfig config;
  std::unique_ptr<Settings> settings;  // the link's own: its port; the rest shared
  std::unique_ptr<CommLink> link;      // null for an NCID source
  // Last: it goes first, before the link it uses.
  std::unique_ptr<CallerIdSource> source;
};

// shared_ is a reference, so the shared settings must outlive this object.
ExtraSources::ExtraSources(const Settings& shared, HostHooks log, ShuttingDown shuttingDown,
                           LinkSetUp setUp, QObject* parent)
    : QObject(parent),
      shared_(shared),
      log_(std::move(log)),
      shuttingDown_(std::move(shuttingDown)),
      setUp_(std::move(setUp)) {}

// Every source is stopped before the members are destroyed.
ExtraSources::~ExtraSources() { StopAll(); }

void ExtraSources::Log(const std::string& text) const {
  if (log_.logEvent) log_.logEvent(kProgram, text);
}

// Everything is copied first; then the section's port, port string and init string replace the
// shared ones.
void ExtraSources::CopyShared(Settings& own, const SourceConfig& config) const {
  own = shared_;
  own.CIDCommPort = config.port;
  own.CIDPortString = config.portString;
  own.CIDModemInitString = config.initString;
}

std::unique_ptr<ExtraSources::Source> ExtraSources::Make(const SourceConfig& config) {
  auto s = std::make_unique<Source>();
  s->config = config;
  if (ncid::IsNcidPort(config.port)) {
    const ncid::HostPort target = ncid::ParseNcidPort(config.port);
    // An unusable NCID address is logged and yields no source; since nothing runs under that
    // number, the next Apply tries it again.
    if (!target.Usable()) {
      Log(config.section + " Port " + config.port + ": " + target.reason);
      return nullptr;
    }
    const std::string section = config.section;
    s->source = std::make_unique<NcidSource>(
        target.host, target.port,
        [this, section](const std::string& line) { Log(section + ": " + line); });
  } else {
    s->settings = std::make_unique<Settings>();
    CopyShared(*s->settings, config);
    // The link's log lines name the source they come from.
    HostHooks hooks = log_;
    // Only logEvent is wrapped, prefixing the section name; the other hooks are passed as given.
    hooks.logEvent = [this, section = config.section](const std::string& type,
                                                      const std::string& text) {
      if (log_.logEvent) log_.logEvent(type, section + ": " + text);
    };
    // The link refers to s->settings, held by unique_ptr, so its address stays fixed when the
    // Source moves within sources_.
    s->link = std::make_unique<CommLink>(*s->settings, hooks, shuttingDown_);
    if (setUp_) setUp_(*s->link);
    s->source = std::make_unique<LinkSource>(*s->link, *s->settings);
  }
  const int number = config.number;
  const std::string line = config.line;
  connect(s->source.get(), &CallerIdSource::callHeard, this,
          [this, number, line](const CallerIdCall& heard) {
            CallerIdCall call = heard;
            call.sourceNumber = number;
            call.line = line;
            emit callHeard(call);
          });
  connect(s->source.get(), &CallerIdSource::stateChanged, this, &ExtraSources::stateChanged);
  return s;
}

void ExtraSources::Apply(const std::vector<SourceConfig>& configs) {
  bool changed = false;
  // Gone or changed: closed first, so a port that moves to another section is free.
  for (auto it = sources_.begin(); it != sources_.end();) {
    const SourceConfig& running = (*it)->config;
    const auto wanted = std::find_if(configs.begin(), configs.end(), [&](const SourceConfig& c) {
      return c.number == running.number;
    });
    // A source whose whole config is unchanged keeps running, its port still open.
    if (wanted != configs.end() && *wanted == running) {
      ++it;
      continue;
    }
    (*it)->source->Stop();
    if (wanted == configs.end()) Log(running.section + " removed");
    // Erasing destroys the Source, whose members go in reverse order, so the source goes before
    // its link.
    it = sources_.erase(it);
    changed = true;
  }
  // Every number now missing, whether new or just dropped above, is built again.
  for (const SourceConfig& config : configs) {
    const bool running = std::any_of(sources_.begin(), sources_.end(), [&](const auto& s) {
      return s->config.number == config.number;
    });
    if (running) continue;
    std::unique_ptr<Source> s = Make(config);
    if (!s) continue;
    Log(config.section + " started on " + config.port +
        (config.line.empty() ? std::string() : ", line " + config.line));
    s->source->Start();
    // Inserting before the first higher number keeps sources_ sorted.
    const auto at = std::find_if(sources_.begin(), sources_.end(), [&](const auto& other) {
      return other->config.number > config.number;
    });
    sources_.insert(at, std::move(s));
    changed = true;
  }
  // One stateChanged per Apply that changed anything.
  if (changed) emit stateChanged();
}

void ExtraSources::SharedSettingsChanged() {
  // NCID sources have no Settings of their own and are skipped.
  for (auto& s : sources_)
    if (s->settings) CopyShared(*s->settings, s->config);
}

void ExtraSources::StopAll() {
  for (auto& s : sources_) s->source->Stop();
  sources_.clear();
}

std::vector<SourceStatus> ExtraSources::Statuses() const {
  std::vector<SourceStatus> out;
  for (const auto& s : sources_)
    out.push_back({s->config.section, s->config.line, s->source->Describe(), s->source->State()});
  return out;
}

// Null both for an unknown number and for an NCID source, which has no link.
CommLink* ExtraSources::Link(int number) const {
  for (const auto& s : sources_)
    if (s->config.number == number) return s->link.get();
  return nullptr;
}
