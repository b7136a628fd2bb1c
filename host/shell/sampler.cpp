#include "shell/sampler.h"

#include <algorithm>
#include <ctime>
#include <map>

#include "clock/pcclock.h"
#include "rx4_2c/nv.h"
#include "shell/host_app.h"

namespace shell {

namespace {

namespace nv = rx4_2c::nv;

// What a round reads of a node, the columns in order, then the node's clock.
const std::vector<int> kReads = {nv::kRoomTemperature,     nv::kRoomHumidity,  nv::kDewPoint,
                                 nv::kLuxInput3,           nv::kLuxInput4,     nv::kConfigBlock1,
                                 nv::kAlarmSetpoint,       nv::kAlarmDeadband, nv::kHighTemperatureAlarm,
                                 nv::kLowTemperatureAlarm, nv::kLuxOutput,     nv::kNodeClock};
constexpr std::size_t kClockRead = kTrendColumns;

std::optional<std::int64_t> Word(const std::optional<sim::Bytes>& b, std::size_t offset = 0) {
    if (!b || b->size() < offset + 2) return std::nullopt;
    return rx4_2c::Word(b->data() + offset);
}

// Temperatures are hundredths of a degree, as the node sends them.
std::optional<std::int64_t> Celsius(const std::optional<sim::Bytes>& b) {
    const auto w = Word(b);
    if (!w) return std::nullopt;
    return rx4_2c::kTemperature.Signed(static_cast<int>(*w));
}

// A switch pair (value, state): on when its state is on.
std::optional<std::int64_t> On(const std::optional<sim::Bytes>& b) {
    if (!b || b->size() < 2) return std::nullopt;
    return (*b)[1] == 1 ? 1 : 0;
}

std::int64_t Seconds(std::tm tm) {
    return static_cast<std::int64_t>(timegm(&tm));
}

}  // namespace

std::optional<std::int64_t> NodeClockSeconds(const sim::Bytes& record) {
    if (record.size() < rx4_2c::date_time::kSize) return std::nullopt;
    return Seconds(rx4_2c::date_time::ToTm(record.data()));
}

NodeClock ClockAgainstPc(std::int64_t nodeSeconds, std::optional<std::time_t> site) {
    const auto local = [](std::time_t t) {
        std::tm tm{};
        localtime_r(&t, &tm);
        return Seconds(tm);
    };
    const std::int64_t pc = Seconds(pcclock::Now());
    const std::int64_t against = site ? local(*site) : pc;
    return NodeClock{nodeSeconds - against, pc - local(std::time(nullptr)), NowMillis()};
}

// What a round has gathered so far, shared by its chains of reads.
struct Sampler::RoundWork {
    explicit RoundWork(std::shared_ptr<Control> c) : control(std::move(c)) {}
    // A round whose tasks were dropped with the executor never ends: its stop waits no longer.
    ~RoundWork() {
        if (!queued || ended) return;
        std::lock_guard lock(control->mutex);
        control->running = false;
        control->idle.notify_all();
    }
    std::shared_ptr<Control> control;
    bool queued = false;  // a round of Queue's, whose end queues the next
    bool ended = false;
    std::chrono::milliseconds began{0};  // on the work clock
    std::int64_t siteBegan = 0;
    std::mutex mutex;          // for what follows
    std::size_t next = 0;      // the next target to read
    std::size_t underWay = 0;  // chains still reading
    int nodes = 0;             // nodes read
    std::vector<TrendRow> rows;
    std::map<AuditSink*, std::vector<AuditEntry>> audit;  // by the log of the node's channel
    bool clockMoved = false;
};

// One node's reads in a round, one at a time.
struct Sampler::NodeWork {
    const SampleTarget* target = nullptr;
    std::int64_t time = 0;  // site ms of its first read
    std::vector<std::optional<sim::Bytes>> values = std::vector<std::optional<sim::Bytes>>(kReads.size());
    std::size_t made = 0;                         // reads made
    int failed = 0;                               // the NV whose read failed; 0: none
    std::optional<Channel::PendingRead> pending;  // the read under way
};

Sampler::Sampler(std::vector<SampleTarget> targets, TrendStore& store, const sim::SiteClock& clock,
                 std::int64_t every, NodeClocks& clocks, std::function<void()> clockChanged,
                 Executor& executor, WorkClock& workClock, SamplingStatus* status, std::size_t parallel)
    : targets_(std::move(targets)),
      store_(store),
      clock_(clock),
      every_(every),
      clocks_(clocks),
      clockChanged_(std::move(clockChanged)),
      executor_(executor),
      workClock_(workClock),
      status_(status),
      parallel_(std::max<std::size_t>(parallel, 1)),
      alarms_(targets_.size()) {}

Sampler::~Sampler() {
    Stop();
}

std::vector<SampleTarget> Sampler::Targets(HostApp& app) {
    std::vector<SampleTarget> out;
    for (HostNode& n : app.Nodes())
        out.push_back({n.id, n.channel.get(), n.node->ProgramId() == sim::kRx4ProgramId});
    return out;
}

std::chrono::milliseconds Sampler::RealInterval() const {
    return std::max(kShortest, clock_.Real(std::chrono::milliseconds(every_)));
}

std::shared_ptr<Sampler::RoundWork> Sampler::NewRound(bool queued) {
    auto round = std::make_shared<RoundWork>(control_);
    round->queued = queued;
    round->began = workClock_.Now();
    round->siteBegan = clock_.WallMillis();
    return round;
}

std::shared_ptr<Sampler::NodeWork> Sampler::TakeNode(RoundWork& round) {
    std::lock_guard lock(round.mutex);
    // Over a slow channel a round of many nodes takes a while: a stop does not wait for all of it.
    while (!stop_ && round.next < targets_.size()) {
        const SampleTarget& t = targets_[round.next++];
        if (!t.rx4) continue;
        auto node = std::make_shared<NodeWork>();
        node->target = &t;
        node->time = clock_.WallMillis();
        return node;
    }
    return nullptr;
}

bool Sampler::Advance(NodeWork& node) {
    if (node.pending) {
        // The round's audit entry for the node stands for its reads.
        sim::Bytes out;
        if (node.pending->Finish(out))
            node.values[node.made] = std::move(out);
        else
            node.failed = kReads[node.made];
        node.pending.reset();
        ++node.made;
    }
    // A node that does not answer one read is not asked the rest.
    if (node.failed != 0 || node.made == kReads.size()) return false;
    node.pending.emplace(node.target->channel->Begin(AuditLog::kSampling, kReads[node.made]));
    return true;
}

void Sampler::Step(const std::shared_ptr<RoundWork>& round, std::vector<std::shared_ptr<NodeWork>> nodes) {
    std::map<std::chrono::milliseconds, std::vector<std::shared_ptr<NodeWork>>> waiting;  // by latency
    std::size_t ended = 0;
    for (std::shared_ptr<NodeWork>& node : nodes) {
        while (node) {
            if (Advance(*node)) {
                const std::chrono::milliseconds latency = node->target->channel->Latency();
                if (latency <= std::chrono::milliseconds(0)) continue;
                waiting[latency].push_back(std::move(node));
                break;
            }
            NodeDone(*round, *node);
            node = TakeNode(*round);
            if (!node) ++ended;
        }
    }
    // The nodes whose reads take as long go on in one task when their reads are done.
    for (auto& [latency, batch] : waiting)
        executor_.PostDelayed(
            latency, [this, round, batch = std::move(batch)]() mutable { Step(round, std::move(batch)); });
    {
        std::lock_guard lock(round->mutex);
        round->underWay -= ended;
        if (ended == 0 || round->underWay > 0) return;
    }
    EndRound(*round);
}

void Sampler::NodeDone(RoundWork& round, const NodeWork& node) {
    const auto& v = node.values;
    TrendRow row;
    row.node = node.target->id;
    row.time = node.time;
    row.values[kTemperature] = Celsius(v[kTemperature]);
    if (const auto h = Word(v[kHumidity]))
        row.values[kHumidity] = rx4_2c::kHumidity.Signed(static_cast<int>(*h));
    row.values[kDewPoint] = Celsius(v[kDewPoint]);
    row.values[kLux3] = Word(v[kLux3]);
    row.values[kLux4] = Word(v[kLux4]);
    row.values[kLuxSetpoint] = Word(v[kLuxSetpoint], rx4_2c::block1::kLuxSetpoint);
    row.values[kAlarmSetpoint] = Celsius(v[kAlarmSetpoint]);
    row.values[kAlarmDeadband] = Celsius(v[kAlarmDeadband]);
    row.values[kHighAlarm] = On(v[kHighAlarm]);
    row.values[kLowAlarm] = On(v[kLowAlarm]);
    row.values[kLuxOutput] = On(v[kLuxOutput]);
    const Channel& channel = *node.target->channel;
    AuditEntry entry{0,
                     NowMillis(),
                     node.target->id,
                     AuditLog::kSampling,
                     "read",
                     AuditLog::kSamplingRound,
                     static_cast<int>(node.made) - (node.failed != 0 ? 1 : 0),
                     node.failed,
                     {},
                     std::nullopt};
    // A site that runs faster than real time takes its nodes' clocks along, away from the PC clock: there a
    // node's clock is told against the site's, so that what it is off by is its own drift.
    std::optional<NodeClock> reading;
    if (v[kClockRead]) {
        if (const std::optional<std::int64_t> nodeClock = NodeClockSeconds(*v[kClockRead])) {
            std::optional<std::time_t> site;
            if (clock_.Speed() != 1.0) site = static_cast<std::time_t>(clock_.WallMillis() / 1000);
            reading = ClockAgainstPc(*nodeClock, site);
        }
    }
    const bool moved = reading && clocks_.Update(node.target->id, *reading);
    std::vector<AuditEntry> changes = AlarmChanges(node);
    std::lock_guard lock(round.mutex);
    ++round.nodes;
    round.rows.push_back(row);
    if (channel.Audit() != nullptr) {
        std::vector<AuditEntry>& entries = round.audit[channel.Audit()];
        entries.push_back(std::move(entry));
        for (AuditEntry& change : changes) entries.push_back(std::move(change));
    }
    round.clockMoved = round.clockMoved || moved;
}

std::vector<AuditEntry> Sampler::AlarmChanges(const NodeWork& node) {
    constexpr std::array<std::size_t, 2> kAlarms = {kHighAlarm, kLowAlarm};
    std::vector<AuditEntry> out;
    std::lock_guard lock(alarmsMutex_);
    auto& last = alarms_[static_cast<std::size_t>(node.target - targets_.data())];
    for (std::size_t i = 0; i < kAlarms.size(); ++i) {
        const std::optional<sim::Bytes>& now = node.values[kAlarms[i]];
        // A read that failed tells nothing: a change while the node did not answer is found at its
        // next answer. The first reading of a run has nothing to differ from.
        if (!now || now->size() < 2) continue;
        if (last[i] && On(last[i]) != On(now)) {
            AuditEntry e;
            e.node = node.target->id;
            e.who = AuditLog::kAlarm;
            e.op = "read";
            e.nv = kReads[kAlarms[i]];
            e.length = static_cast<int>(now->size());
            e.bytes = *now;
            e.before = last[i];
            e.site = node.time;
            out.push_back(std::move(e));
        }
        last[i] = now;
    }
    return out;
}

void Sampler::EndRound(RoundWork& round) {
    // Every chain has ended: what the round gathered is this thread's alone.
    store_.Add(round.rows, clock_.WallMillis());
    // The entries go to each log in one transaction, so that its bounds are kept once a round.
    for (auto& [sink, entries] : round.audit) sink->AddBatch(std::move(entries));
    if (round.clockMoved && clockChanged_) clockChanged_();
    const std::chrono::milliseconds now = workClock_.Now();
    const std::chrono::milliseconds took = now - round.began;
    ++rounds_;
    if (status_ != nullptr)
        status_->Set({clock_.Scaled(RealInterval()).count(), rounds_, round.nodes, took.count(),
                      clock_.WallMillis() - round.siteBegan, took > RealInterval()});
    if (!round.queued) return;
    // A round that took longer than the interval is followed by the next at once.
    next_ = std::max(next_ + RealInterval(), now);
    round.ended = true;
    std::lock_guard lock(control_->mutex);
    control_->running = false;
    control_->idle.notify_all();
    if (!control_->stopped) Queue(next_ - now);
}

void Sampler::Round() {
    const std::shared_ptr<RoundWork> round = NewRound(false);
    while (std::shared_ptr<NodeWork> node = TakeNode(*round)) {
        while (Advance(*node)) workClock_.Wait(node->target->channel->Latency());
        NodeDone(*round, *node);
    }
    EndRound(*round);
}

void Sampler::Start() {
    if (started_ || every_ <= 0) return;
    started_ = true;
    next_ = workClock_.Now();
    Queue(std::chrono::milliseconds(0));
}

void Sampler::Queue(std::chrono::milliseconds delay) {
    executor_.PostDelayed(delay, [this, control = control_] {
        {
            std::lock_guard lock(control->mutex);
            if (control->stopped) return;
            control->running = true;
        }
        const std::shared_ptr<RoundWork> round = NewRound(true);
        // Up to parallel chains, each reading one node at a time; the last to end ends the round.
        std::vector<std::shared_ptr<NodeWork>> first;
        while (first.size() < parallel_) {
            std::shared_ptr<NodeWork> node = TakeNode(*round);
            if (!node) break;
            first.push_back(std::move(node));
        }
        if (first.empty()) {
            EndRound(*round);
            return;
        }
        round->underWay = first.size();
        Step(round, std::move(first));
    });
}

void Sampler::Stop() {
    std::unique_lock lock(control_->mutex);
    // Under the lock: a round that sees the stop between its nodes also finds it when it ends.
    stop_ = true;
    control_->stopped = true;
    control_->idle.wait(lock, [this] { return !control_->running; });
}

}  // namespace shell
