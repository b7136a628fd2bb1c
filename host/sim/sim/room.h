#pragma once
// The room a simulated node sits in: its air as a first-order (RC) room losing heat to the outdoors,
// the heating and cooling that hold what the node asks for, the people in it, its humidity and its
// light. The room steps on a fixed grid of the site's time (kStep), with the inputs of each step held
// over it and exact exponentials inside it, and is evaluated between grid points from the last one:
// what it answers at a moment depends on that moment alone, never on how often it was read, and the
// cost of an hour of site time is the hour's steps plus the reads.
//
// The room knows nothing of NVs: the node tells it, for each step, what its calendars, output actions
// and lux settings ask (Demand), and reads what its sensors would measure (Reading).
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sim {

// What the room is built of. Defaults: a small office for two.
struct RoomParams {
    double timeConstant = 45;     // minutes: the air loses 63 % of its difference to outdoors in that
    double heatLoss = 60;         // W/K through walls, windows and ventilation
    double heating = 1500;        // W at most
    double cooling = 1200;        // W at most
    double people = 2;            // in the room when it is fully occupied
    double occupancyNoise = 0.3;  // 0: all of them there for every occupied hour; 1: often none
    double daylight = 1.5;        // % of the outdoor daylight that reaches the sensor at input 3
    double lamp = 400;            // lx the lamps that the lux output switches give at the desks (input 4)
};

// The site's weather, the same for every room of a site unless a node gives its own.
struct Outdoor {
    double temperature = 10;  // °C, the year's mean
    double seasonal = 8;      // K: midsummer's daily mean above the year's mean, midwinter's below
    double swing = 4;         // K: the afternoon above the day's mean, the early morning below
    double latitude = 48;     // degrees north (negative: south), for the sun's height
};

// What the node asks of the room's heating and cooling: the occupancy its calendars' actions send.
enum class Occupancy { Occupied, Standby, Unoccupied };

struct Demand {
    Occupancy occupancy = Occupancy::Occupied;
    bool lightAllowed = true;  // the lux mode lets the output on now (its calendar is on, or lux only)
    double luxSetpoint = 500;  // lx at input 3
    double luxOkTime = 30;     // s the level must be at or above the setpoint before the lamps go off
    double luxLowTime = 60;    // s it must be under the setpoint before they go on
};

// What the room's sensors see at a moment, before the node's offsets and limits.
struct Reading {
    double temperature;  // °C, with the sensor's noise
    double air;          // °C, the room's air as a whole, which the node's alarms follow
    double humidity;     // % relative, with the sensor's noise
    double lux3, lux4;   // lx
    bool lamps;          // the lux output
};

class Room {
  public:
    // The grid the room steps on.
    static constexpr std::int64_t kStep = 10000;  // ms of site time

    // comfort is the temperature (°C) an occupied room is held at, humidity the mean relative
    // humidity (%) of its air; wallStart the site's local time at site time 0, in ms since 1970 read
    // as UTC; seed the room's random stream (clouds, people, the sensors' noise).
    Room(double comfort, double humidity, const RoomParams& params, const Outdoor& outdoor,
         std::int64_t wallStart, std::uint64_t seed);

    // The room at site time t (ms from the start; earlier than the last step answers that step). demand
    // is called once for each new step with the step's site time.
    template <typename DemandAt>
    Reading At(std::int64_t t, DemandAt&& demand) {
        if (!started_) Start(demand(0));
        while ((step_ + 1) * kStep <= t) Step(demand((step_ + 1) * kStep));
        return Evaluate(t < step_ * kStep ? step_ * kStep : t);
    }

    // The outdoor temperature (°C) and the daylight outdoors (lx) at site time t.
    double OutdoorTemperature(std::int64_t t) const;
    double OutdoorDaylight(std::int64_t t) const;

  private:
    // What is held over a step: where the air and its moisture are heading and how fast.
    struct Hold {
        double target;    // °C
        double rate;      // 1/ms
        double vapour;    // hPa
        double factor;    // exp(-rate * kStep)
        double people;    // 0 to 1 of the room's people there
        double daylight;  // lx outdoors
        double outdoor;   // °C
        double gains;     // W of the people, the sun and the lamps
    };
    void Start(const Demand& d);
    void Step(const Demand& d);
    // The lux control at the current step, from the level its sensor sees with the lamps as they are.
    void Control(const Demand& d);
    Hold HoldAt(std::int64_t t, const Demand& d) const;
    Reading Evaluate(std::int64_t t) const;
    double Noise(std::uint64_t stream, double x) const;  // smooth noise from 0 to 1, x in knots
    double Lux3(double daylight) const;  // at input 3 from the outdoor daylight, without the noise
    void Season(std::int64_t t) const;

    double comfort_, humidity_;
    RoomParams params_;
    Outdoor outdoor_;
    std::int64_t wallStart_;
    std::uint64_t seed_;
    double vapourBase_;  // hPa of the outdoor air coming in
    double airFactor_;   // exp(-kStep / time constant)
    double heldFactor_;  // the same under the heating or cooling's own control
    double vapourFactor_;

    bool started_ = false;
    std::int64_t step_ = 0;  // the last step, in kStep from the start
    double air_ = 0;         // °C at the last step
    double vapour_ = 0;      // hPa at the last step
    Hold hold_{};
    bool dark_ = false, lamps_ = false;
    std::int64_t lowSince_ = -1, okSince_ = -1;  // ms; -1: not so now

    // The day the sun's declination and the season's mean were taken for.
    mutable std::int64_t day_ = INT64_MIN;
    mutable double declination_ = 0, seasonMean_ = 0;
};

// A node's random stream: from the site's seed and the node's lasting key.
std::uint64_t NodeSeed(std::uint64_t siteSeed, std::string_view key);

}  // namespace sim
