// What each OSC message asks of the API: the requests (method, path, body) and the address
// each is carried out for, the failures found before any request, and subscriptions.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "server/osc/OscTranslation.h"

using namespace quarventa;
using namespace quarventa::server::osc;

namespace {

const std::vector<OscUnit> kUnits = {
    {*protocol::Ipv4Address::FromDotted("10.0.0.10"), {0x02, 0x51, 0x56, 0x00, 0x00, 0x0A}},
    {*protocol::Ipv4Address::FromDotted("10.0.0.11"), {0x02, 0x51, 0x56, 0x00, 0x00, 0x0B}},
    {*protocol::Ipv4Address::FromDotted("10.0.1.12"), {0x02, 0x51, 0x56, 0x00, 0x01, 0x0C}},
};

OscArgument I(int32_t v) {
    return OscArgument::Int(v);
}
OscArgument F(float v) {
    return OscArgument::Float(v);
}
OscArgument S(const char* v) {
    return OscArgument::String(v);
}
OscArgument B(bool v) {
    return OscArgument::Bool(v);
}

std::vector<std::string> Shown(const OscTranslation& t) {
    std::vector<std::string> lines;
    for (const OscCall& call : t.calls) {
        lines.push_back(call.request.method + " " + call.request.path + " " + call.request.body +
                        " @" + call.address);
    }
    for (const OscFailure& failure : t.failures) {
        lines.push_back("! " + failure.address + ": " + failure.message);
    }
    if (t.subscribe) {
        lines.push_back("subscribe " +
                        (t.subscribePort ? std::to_string(*t.subscribePort) : "sender"));
    }
    return lines;
}

struct Case {
    const char* address;
    std::vector<OscArgument> arguments;
    std::vector<std::string> expected;
};

void Check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const OscTranslation t = TranslateOsc({c.address, c.arguments}, kUnits);
        EXPECT_EQ(Shown(t), c.expected) << c.address << " ," << OscMessage{"", c.arguments}.Types();
    }
}

const std::string kU = "/api/v1/units/";

TEST(OscTranslation, AChannelIsSwitchedByAnyOfItsArgumentKinds) {
    const std::string path = kU + "10.0.0.10/channels/3";
    const std::string at = " @/quarventa/unit/10.0.0.10/channel/3";
    const std::string on = "PUT " + path + " {\"on\":true}" + at;
    const std::string off = "PUT " + path + " {\"on\":false}" + at;
    const char* address = "/quarventa/unit/10.0.0.10/channel/3";
    Check({
        {address, {I(1)}, {on}},
        {address, {I(0)}, {off}},
        {address, {I(-5)}, {on}},
        {address, {B(true)}, {on}},
        {address, {B(false)}, {off}},
        {address, {F(0.0f)}, {off}},
        {address, {F(0.25f)}, {on}},
        {address,
         {F(std::nanf(""))},
         {"! /quarventa/unit/10.0.0.10/channel/3: /quarventa/unit/10.0.0.10/channel/3 takes one "
          "argument: i 1 or 0, T or F, or f (non-zero is on); it was given ,f"}},
        {address,
         {S("on")},
         {"! /quarventa/unit/10.0.0.10/channel/3: /quarventa/unit/10.0.0.10/channel/3 takes one "
          "argument: i 1 or 0, T or F, or f (non-zero is on); it was given ,s"}},
        {address,
         {},
         {"! /quarventa/unit/10.0.0.10/channel/3: /quarventa/unit/10.0.0.10/channel/3 takes one "
          "argument: i 1 or 0, T or F, or f (non-zero is on); it was given ,"}},
        {address,
         {I(1), I(1)},
         {"! /quarventa/unit/10.0.0.10/channel/3: /quarventa/unit/10.0.0.10/channel/3 takes one "
          "argument: i 1 or 0, T or F, or f (non-zero is on); it was given ,ii"}},
    });
}

TEST(OscTranslation, AUnitIsItsAddressOrItsMacInEitherCase) {
    Check({
        {"/quarventa/unit/0251560000AB/channel/1",
         {I(1)},
         {"PUT " + kU +
          "02-51-56-00-00-AB/channels/1 {\"on\":true} @/quarventa/unit/0251560000AB/channel/1"}},
        {"/quarventa/unit/0251560000ab/channel/1",
         {I(1)},
         {"PUT " + kU +
          "02-51-56-00-00-ab/channels/1 {\"on\":true} @/quarventa/unit/0251560000ab/channel/1"}},
        // Not heard, or not an address: the API says so in its words.
        {"/quarventa/unit/10.9.9.9/channel/1",
         {I(1)},
         {"PUT " + kU + "10.9.9.9/channels/1 {\"on\":true} @/quarventa/unit/10.9.9.9/channel/1"}},
        {"/quarventa/unit/10.1/channel/1",
         {I(1)},
         {"PUT " + kU + "10.1/channels/1 {\"on\":true} @/quarventa/unit/10.1/channel/1"}},
        {"/quarventa/unit/10.0.0.10/channel/9",
         {I(1)},
         {"PUT " + kU + "10.0.0.10/channels/9 {\"on\":true} @/quarventa/unit/10.0.0.10/channel/9"}},
        {"/quarventa/unit/Stage Rack A/channel/1",
         {I(1)},
         {"! /quarventa/unit/Stage Rack A: 'Stage Rack A' is not a unit's address or its MAC as 12 "
          "hex digits; name a unit by its name with /quarventa/channel ,sii, /quarventa/sequence "
          ",ss or /quarventa/cycle ,sif"}},
        {"/quarventa/unit/0251560000A/channel/1",
         {I(1)},
         {"! /quarventa/unit/0251560000A: '0251560000A' is not a unit's address or its MAC as 12 "
          "hex digits; name a unit by its name with /quarventa/channel ,sii, /quarventa/sequence "
          ",ss or /quarventa/cycle ,sif"}},
    });
}

TEST(OscTranslation, PatternsSelectEveryUnitAndChannelTheyMatch) {
    Check({
        {"/quarventa/unit/*/channel/1",
         {I(0)},
         {"PUT " + kU + "10.0.0.10/channels/1 {\"on\":false} @/quarventa/unit/10.0.0.10/channel/1",
          "PUT " + kU + "10.0.0.11/channels/1 {\"on\":false} @/quarventa/unit/10.0.0.11/channel/1",
          "PUT " + kU +
              "10.0.1.12/channels/1 {\"on\":false} @/quarventa/unit/10.0.1.12/channel/1"}},
        {"/quarventa/unit/10.0.0.1[!0]/channel/{2,7}",
         {I(1)},
         {"PUT " + kU + "10.0.0.11/channels/2 {\"on\":true} @/quarventa/unit/10.0.0.11/channel/2",
          "PUT " + kU + "10.0.0.11/channels/7 {\"on\":true} @/quarventa/unit/10.0.0.11/channel/7"}},
        // The MAC in either case; units are reported by their address.
        {"/quarventa/unit/025156????0A/channel/[7-9]",
         {B(true)},
         {"PUT " + kU + "10.0.0.10/channels/7 {\"on\":true} @/quarventa/unit/10.0.0.10/channel/7",
          "PUT " + kU + "10.0.0.10/channels/8 {\"on\":true} @/quarventa/unit/10.0.0.10/channel/8"}},
        {"/quarventa/unit/*0c/channel/*",
         {I(1)},
         {"PUT " + kU + "10.0.1.12/channels/1 {\"on\":true} @/quarventa/unit/10.0.1.12/channel/1",
          "PUT " + kU + "10.0.1.12/channels/2 {\"on\":true} @/quarventa/unit/10.0.1.12/channel/2",
          "PUT " + kU + "10.0.1.12/channels/3 {\"on\":true} @/quarventa/unit/10.0.1.12/channel/3",
          "PUT " + kU + "10.0.1.12/channels/4 {\"on\":true} @/quarventa/unit/10.0.1.12/channel/4",
          "PUT " + kU + "10.0.1.12/channels/5 {\"on\":true} @/quarventa/unit/10.0.1.12/channel/5",
          "PUT " + kU + "10.0.1.12/channels/6 {\"on\":true} @/quarventa/unit/10.0.1.12/channel/6",
          "PUT " + kU + "10.0.1.12/channels/7 {\"on\":true} @/quarventa/unit/10.0.1.12/channel/7",
          "PUT " + kU + "10.0.1.12/channels/8 {\"on\":true} @/quarventa/unit/10.0.1.12/channel/8"}},
        {"/quarventa/unit/10.0.0.10/{channel,cycle}/1",
         {F(2.0f)},
         {"PUT " + kU + "10.0.0.10/channels/1 {\"on\":true} @/quarventa/unit/10.0.0.10/channel/1",
          "POST " + kU +
              "10.0.0.10/channels/1/cycle {\"off_seconds\":2.0} "
              "@/quarventa/unit/10.0.0.10/cycle/1"}},
        {"/*/unit/10.0.1.12/seq*",
         {S("on")},
         {"POST " + kU +
          "10.0.1.12/sequence {\"direction\":\"on\"} @/quarventa/unit/10.0.1.12/sequence"}},
        {"/quarventa/unit/10.9.*/channel/1",
         {I(1)},
         {"! /quarventa/unit/10.9.*: no unit heard matches '10.9.*'"}},
        {"/quarventa/unit/*/channel/[09]",
         {I(1)},
         {"! /quarventa/unit/*/channel/[09]: no channel matches '[09]': channels are 1 to 8"}},
        {"/quarventa/unit/*/channel/1",
         {S("x")},
         {"! /quarventa/unit/*/channel/1: /quarventa/unit/*/channel/1 takes one argument: i 1 or "
          "0, T or F, or f (non-zero is on); it was given ,s"}},
    });
}

TEST(OscTranslation, SequencesAndCyclesOfAUnit) {
    Check({
        {"/quarventa/unit/10.0.0.11/sequence",
         {S("off")},
         {"POST " + kU +
          "10.0.0.11/sequence {\"direction\":\"off\"} @/quarventa/unit/10.0.0.11/sequence"}},
        {"/quarventa/unit/10.0.0.11/sequence",
         {S("up")},
         {"! /quarventa/unit/10.0.0.11/sequence: a sequence goes \"on\" or \"off\", not \"up\""}},
        {"/quarventa/unit/10.0.0.11/sequence",
         {I(1)},
         {"! /quarventa/unit/10.0.0.11/sequence: /quarventa/unit/10.0.0.11/sequence takes one "
          "argument: s \"on\" or \"off\"; it was given ,i"}},
        {"/quarventa/unit/10.0.0.11/cycle/4",
         {F(1.5f)},
         {"POST " + kU +
          "10.0.0.11/channels/4/cycle {\"off_seconds\":1.5} @/quarventa/unit/10.0.0.11/cycle/4"}},
        // The API holds the seconds to its range, in its own words.
        {"/quarventa/unit/10.0.0.11/cycle/4",
         {F(400.0f)},
         {"POST " + kU +
          "10.0.0.11/channels/4/cycle {\"off_seconds\":400.0} @/quarventa/unit/10.0.0.11/cycle/4"}},
        {"/quarventa/unit/10.0.0.11/cycle/4",
         {F(INFINITY)},
         {"POST " + kU +
          "10.0.0.11/channels/4/cycle {\"off_seconds\":\"inf\"} "
          "@/quarventa/unit/10.0.0.11/cycle/4"}},
        {"/quarventa/unit/10.0.0.11/cycle/4",
         {S("2")},
         {"! /quarventa/unit/10.0.0.11/cycle/4: /quarventa/unit/10.0.0.11/cycle/4 takes one "
          "argument: f the seconds the channel stays off; it was given ,s"}},
    });
}

TEST(OscTranslation, UnitsByNameComeFirstAndStayInTheirPathSegment) {
    Check({
        {"/quarventa/channel",
         {S("Stage Rack A"), I(2), I(1)},
         {"PUT " + kU + "Stage%20Rack%20A/channels/2 {\"on\":true} @/quarventa/channel"}},
        {"/quarventa/channel",
         {S("../../jobs/1?x=%"), I(2), B(false)},
         {"PUT " + kU +
          "..%2F..%2Fjobs%2F1%3Fx%3D%25/channels/2 {\"on\":false} @/quarventa/channel"}},
        {"/quarventa/channel",
         {S("Rack"), F(3.0f), F(0.0f)},
         {"PUT " + kU + "Rack/channels/3 {\"on\":false} @/quarventa/channel"}},
        {"/quarventa/channel",
         {S("Rack"), F(2.5f), I(1)},
         {"! /quarventa/channel: /quarventa/channel takes s the unit, i the channel, i 1 or 0 "
          "(non-zero is on); it was given ,sfi"}},
        {"/quarventa/channel",
         {I(2), I(1)},
         {"! /quarventa/channel: /quarventa/channel takes s the unit, i the channel, i 1 or 0 "
          "(non-zero is on); it was given ,ii"}},
        {"/quarventa/sequence",
         {S("Rack"), S("on")},
         {"POST " + kU + "Rack/sequence {\"direction\":\"on\"} @/quarventa/sequence"}},
        {"/quarventa/sequence",
         {S("Rack"), S("On")},
         {"! /quarventa/sequence: a sequence goes \"on\" or \"off\", not \"On\""}},
        {"/quarventa/cycle",
         {S("Rack"), I(8), F(0.5f)},
         {"POST " + kU + "Rack/channels/8/cycle {\"off_seconds\":0.5} @/quarventa/cycle"}},
        {"/quarventa/cycle",
         {S("Rack"), I(8)},
         {"! /quarventa/cycle: /quarventa/cycle takes s the unit, i the channel, f the seconds it "
          "stays off; it was given ,si"}},
    });
}

TEST(OscTranslation, SubscriptionsAndAddressesNothingAnswers) {
    const std::string nothing =
        ": nothing answers to this address: send /quarventa/unit/<unit>/channel/<n>, "
        "/quarventa/unit/<unit>/sequence, /quarventa/unit/<unit>/cycle/<n>, /quarventa/channel, "
        "/quarventa/sequence, /quarventa/cycle or /quarventa/subscribe";
    Check({
        {"/quarventa/subscribe", {}, {"subscribe sender"}},
        {"/quarventa/subscribe", {I(9001)}, {"subscribe 9001"}},
        {"/quarventa/subscribe",
         {I(0)},
         {"! /quarventa/subscribe: /quarventa/subscribe takes no argument, or i the port (1 to "
          "65535) to send to; it was given ,i"}},
        {"/quarventa/subscribe",
         {I(70000)},
         {"! /quarventa/subscribe: /quarventa/subscribe takes no argument, or i the port (1 to "
          "65535) to send to; it was given ,i"}},
        {"/quarventa/sub*", {}, {"subscribe sender"}},
        {"/quarventa/unsubscribe", {}, {"! /quarventa/unsubscribe" + nothing}},
        {"/quarventa/unit/10.0.0.10/channel",
         {I(1)},
         {"! /quarventa/unit/10.0.0.10/channel" + nothing}},
        {"/quarventa/unit/10.0.0.10/channel/1/2",
         {I(1)},
         {"! /quarventa/unit/10.0.0.10/channel/1/2" + nothing}},
        {"/other/unit/10.0.0.10/channel/1",
         {I(1)},
         {"! /other/unit/10.0.0.10/channel/1" + nothing}},
        {"/", {}, {"! /" + nothing}},
        {"quarventa/subscribe", {}, {"! quarventa/subscribe: an OSC address begins with '/'"}},
        {"/quarventa/unit/10.0.0.10/channel/1\x7f",
         {I(1)},
         {"! /quarventa/unit/10.0.0.10/channel/1\x7f: an OSC address is printable ASCII"}},
        {"/quarventa/unit/10.0.0.10/channel/\xc3\xa9",
         {I(1)},
         {"! /quarventa/unit/10.0.0.10/channel/\xc3\xa9: an OSC address is printable ASCII"}},
    });
}

}  // namespace
