#include "sim/room.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sim {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDay = 86400000.0;  // ms
constexpr double kHour = 3600000.0;  // ms
constexpr double kMinute = 60000.0;  // ms

// The heating and cooling give what holding their setpoint against the outdoor temperature takes,
// plus thirty times the room's loss for each kelvin the room is off it, up to their power; what they do
// not know of (people, sun, lamps) leaves the room a little warmer than the setpoint.
constexpr double kControlGain = 30;
// What each occupancy asks of them: the heating's and the cooling's setpoint about the comfort value.
struct Band {
    double heat, cool;
};
Band Setpoints(Occupancy o, double comfort) {
    switch (o) {
        case Occupancy::Occupied:
            return {comfort - 0.4, comfort + 0.4};
        case Occupancy::Standby:
            return {comfort - 2, comfort + 2};
        case Occupancy::Unoccupied:
            break;
    }
    return {comfort - 4, comfort + 5};
}

constexpr double kPersonHeat = 180;           // W: a person and the desk they work at
constexpr double kLampHeat = 80;              // W while the lamps are on
constexpr double kSunHeatPerLux = 0.17;       // W of sun through the window per lx of daylight at input 3
constexpr double kPersonMoisture = 1.1;       // hPa a person adds to the room's air, as ventilated
constexpr double kMostMoisture = 3.3;         // hPa: more people, more fresh air
constexpr double kVapourTime = 50 * kMinute;  // the air's moisture follows the fresh air's in that
constexpr double kClearSky = 120000;          // lx outdoors with the sun overhead and no clouds
constexpr double kStreet = 10;                // lx at input 3 from the street and the corridor
// Input 3, the lux control's sensor, is by the window: it sees a twentieth of the lamps' light at the
// desks, so that the lamps it switches on do not at once switch themselves off again. Input 4 is at the
// desks, under the lamps, with two thirds of the daylight.
constexpr double kInput3Lamp = 1.0 / 20, kInput4Daylight = 2.0 / 3.0, kInput4Street = 0.6;

// The random streams of a room.
enum Stream : std::uint64_t {
    kDraught,
    kClouds,
    kCloudsFast,
    kWeather,
    kMoisture,
    kPeople,
    kAirNoise,
    kWetNoise,
    kLux3,
    kLux4
};

std::uint64_t Mix(std::uint64_t x) {  // splitmix64
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// Saturation vapour pressure over water, hPa (Magnus, Sonntag's constants).
double Saturation(double celsius) {
    return 6.112 * std::exp(17.62 * celsius / (243.12 + celsius));
}

// Days since 1970-01-01 of the first of January of the year that holds day z (days since 1970).
std::int64_t YearStart(std::int64_t z) {
    // Howard Hinnant's civil_from_days and days_from_civil, for the year alone.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    std::int64_t y = yoe + era * 400 + (mp >= 10 ? 1 : 0);
    // Days from civil of y-01-01.
    y -= 1;
    const std::int64_t era2 = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe2 = y - era2 * 400;
    const std::int64_t doy2 = (153 * 10 + 2) / 5;  // January, counted from March
    const std::int64_t doe2 = yoe2 * 365 + yoe2 / 4 - yoe2 / 100 + doy2;
    return era2 * 146097 + doe2 - 719468;
}

// A lux sensor's reading of a level: ±1 % and ±1 lx of noise, from a noise value of 0 to 1.
double Sensed(double lux, double noise) {
    return lux * (1 + 0.01 * (2 * noise - 1)) + (2 * noise - 1);
}

}  // namespace

std::uint64_t NodeSeed(std::uint64_t siteSeed, std::string_view key) {
    std::uint64_t h = 0xCBF29CE484222325ULL;  // FNV-1a
    for (const char c : key) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001B3ULL;
    }
    return Mix(Mix(siteSeed) ^ h);
}

Room::Room(double comfort, double humidity, const RoomParams& params, const Outdoor& outdoor,
           std::int64_t wallStart, std::uint64_t seed)
    : comfort_(comfort),
      humidity_(humidity),
      params_(params),
      outdoor_(outdoor),
      wallStart_(wallStart),
      seed_(seed) {
    const double tau = params_.timeConstant * kMinute;
    airFactor_ = std::exp(-static_cast<double>(kStep) / tau);
    heldFactor_ = std::exp(-static_cast<double>(kStep) * (1 + kControlGain) / tau);
    vapourFactor_ = std::exp(-static_cast<double>(kStep) / kVapourTime);
    // The fresh air's moisture: what gives the mean humidity at the comfort temperature, less what
    // the people add over an office's week (about a fifth of it occupied).
    const double people = std::min(kPersonMoisture * params_.people, kMostMoisture);
    vapourBase_ = std::max(0.5, humidity_ / 100 * Saturation(comfort_) - 0.2 * people);
}

double Room::Noise(std::uint64_t stream, double x) const {
    const double k = std::floor(x);
    const double f = x - k;
    const auto knot = [&](double at) {
        const std::uint64_t h = Mix(seed_ ^ Mix(stream * 0x100000001B3ULL +
                                                static_cast<std::uint64_t>(static_cast<std::int64_t>(at))));
        return static_cast<double>(h >> 11) * 0x1.0p-53;
    };
    const double a = knot(k), b = knot(k + 1);
    return a + (b - a) * f * f * (3 - 2 * f);
}

void Room::Season(std::int64_t t) const {
    const std::int64_t wall = wallStart_ + t;
    const std::int64_t day = wall >= 0 ? wall / 86400000 : (wall - 86399999) / 86400000;
    if (day == day_) return;
    day_ = day;
    const double doy = static_cast<double>(day - YearStart(day));  // 0 on the first of January
    declination_ = 23.44 * kPi / 180 * std::sin(2 * kPi * (284 + doy + 1) / 365);
    // The coldest day is about the twentieth of January in the north, half a year on in the south.
    const double winter = std::cos(2 * kPi * (doy - 19) / 365.25);
    seasonMean_ = outdoor_.temperature - (outdoor_.latitude >= 0 ? 1 : -1) * outdoor_.seasonal * winter;
}

double Room::OutdoorTemperature(std::int64_t t) const {
    Season(t);
    const double wall = static_cast<double>(wallStart_ + t);
    const double hour = std::fmod(wall, kDay) / kHour;
    return seasonMean_ + outdoor_.swing * std::cos(2 * kPi * (hour - 15) / 24) +
           1.5 * (2 * Noise(kWeather, wall / (12 * kHour)) - 1);
}

double Room::OutdoorDaylight(std::int64_t t) const {
    Season(t);
    const double wall = static_cast<double>(wallStart_ + t);
    const double hour = std::fmod(wall, kDay) / kHour;
    const double lat = outdoor_.latitude * kPi / 180;
    const double sun = std::sin(lat) * std::sin(declination_) +
                       std::cos(lat) * std::cos(declination_) * std::cos(kPi * (hour - 12) / 12);
    if (sun <= 0) return 0;
    const double clouds =
        0.6 * Noise(kClouds, wall / (2 * kHour)) + 0.4 * Noise(kCloudsFast, wall / (20 * kMinute));
    return kClearSky * sun * (1 - 0.75 * clouds);
}

double Room::Lux3(double daylight) const {
    return daylight * params_.daylight / 100 + kStreet + (lamps_ ? params_.lamp * kInput3Lamp : 0);
}

Room::Hold Room::HoldAt(std::int64_t t, const Demand& d) const {
    Hold h{};
    const double outdoor = h.outdoor = OutdoorTemperature(t);
    h.daylight = OutdoorDaylight(t);
    h.people = d.occupancy == Occupancy::Occupied
                   ? 1 - params_.occupancyNoise * Noise(kPeople, static_cast<double>(t) / (15 * kMinute))
                   : 0;
    const double gains = h.gains = h.people * params_.people * kPersonHeat +
                                   h.daylight * params_.daylight / 100 * kSunHeatPerLux +
                                   (lamps_ ? kLampHeat : 0);
    const double loss = params_.heatLoss, tau = params_.timeConstant * kMinute;
    const Band band = Setpoints(d.occupancy, comfort_);
    const auto held = [&](double setpoint) {
        h.target = setpoint + gains / (loss * (1 + kControlGain));
        h.rate = (1 + kControlGain) / tau;
        h.factor = heldFactor_;
    };
    const auto free = [&](double power) {
        h.target = outdoor + (gains + power) / loss;
        h.rate = 1 / tau;
        h.factor = airFactor_;
    };
    const double heat = loss * ((band.heat - outdoor) + kControlGain * (band.heat - air_));
    const double cool = loss * ((band.cool - outdoor) + kControlGain * (band.cool - air_));
    if (heat > 0) {
        if (heat <= params_.heating)
            held(band.heat);
        else
            free(params_.heating);
    } else if (cool < 0) {
        if (-cool <= params_.cooling)
            held(band.cool);
        else
            free(-params_.cooling);
    } else {
        free(0);
    }
    const double weather =
        1 + 0.08 * (2 * Noise(kMoisture, static_cast<double>(wallStart_ + t) / (6 * kHour)) - 1);
    h.vapour = vapourBase_ * weather + std::min(kPersonMoisture * params_.people, kMostMoisture) * h.people;
    return h;
}

void Room::Start(const Demand& d) {
    started_ = true;
    step_ = 0;
    // The room starts as it would have settled: where it floats with the daylight alone, at most at the
    // cooling's setpoint and at least at the heating's.
    lamps_ = false;
    const Band band = Setpoints(d.occupancy, comfort_);
    air_ = band.heat;
    const Hold h = HoldAt(0, d);
    air_ = std::clamp(h.outdoor + h.gains / params_.heatLoss, band.heat, band.cool);
    vapour_ = h.vapour;
    dark_ = Lux3(h.daylight) < d.luxSetpoint;
    lamps_ = dark_ && d.lightAllowed;
    hold_ = HoldAt(0, d);
}

void Room::Step(const Demand& d) {
    air_ = hold_.target + (air_ - hold_.target) * hold_.factor;
    vapour_ = hold_.vapour + (vapour_ - hold_.vapour) * vapourFactor_;
    ++step_;
    Control(d);
    hold_ = HoldAt(step_ * kStep, d);
}

void Room::Control(const Demand& d) {
    const std::int64_t t = step_ * kStep;
    const double level = Sensed(Lux3(OutdoorDaylight(t)), Noise(kLux3, static_cast<double>(t) / 1000));
    if (level < d.luxSetpoint) {
        okSince_ = -1;
        if (lowSince_ < 0) lowSince_ = t;
        if (!dark_ && static_cast<double>(t - lowSince_) >= d.luxLowTime * 1000) dark_ = true;
    } else {
        lowSince_ = -1;
        if (okSince_ < 0) okSince_ = t;
        if (dark_ && static_cast<double>(t - okSince_) >= d.luxOkTime * 1000) dark_ = false;
    }
    lamps_ = dark_ && d.lightAllowed;
}

Reading Room::Evaluate(std::int64_t t) const {
    const double dt = static_cast<double>(t - step_ * kStep);
    const double air = hold_.target + (air_ - hold_.target) * (dt > 0 ? std::exp(-hold_.rate * dt) : 1.0);
    const double vapour =
        hold_.vapour + (vapour_ - hold_.vapour) * (dt > 0 ? std::exp(-dt / kVapourTime) : 1.0);
    const double knots = static_cast<double>(t) / Room::kStep;  // the sensors' noise changes over a step
    Reading r{};
    r.air = air;
    // Where the sensor hangs, the air is a little warmer or cooler than the room's mean as it moves,
    // over minutes: what the heating and cooling hold is the mean.
    const double sensed = air + 0.1 * (2 * Noise(kDraught, static_cast<double>(t) / (5 * kMinute)) - 1);
    r.temperature = sensed + 0.05 * (2 * Noise(kAirNoise, knots) - 1);
    r.humidity = 100 * vapour / Saturation(sensed) + 0.3 * (2 * Noise(kWetNoise, knots) - 1);
    const double outside = OutdoorDaylight(t), daylight = outside * params_.daylight / 100;
    const double lamp = lamps_ ? params_.lamp : 0;
    r.lux3 = Sensed(Lux3(outside), Noise(kLux3, static_cast<double>(t) / 1000));
    r.lux4 = Sensed(daylight * kInput4Daylight + kStreet * kInput4Street + lamp,
                    Noise(kLux4, static_cast<double>(t) / 1000));
    r.lamps = lamps_;
    return r;
}

}  // namespace sim
