// OSC datagrams read and written through liblo: messages, bundles, and what is refused whole.
#include <gtest/gtest.h>

#include <lo/lo.h>

#include <cstring>

#include "server/osc/OscMessage.h"

using namespace quarventa::server::osc;

namespace {

// A datagram as liblo's own sender builds it, so the reading side is held to what real
// clients send.
std::vector<uint8_t> Sent(const char* path, lo_message message) {
    size_t size = 0;
    void* bytes = lo_message_serialise(message, path, nullptr, &size);
    std::vector<uint8_t> out(static_cast<uint8_t*>(bytes), static_cast<uint8_t*>(bytes) + size);
    std::free(bytes);
    lo_message_free(message);
    return out;
}

std::vector<uint8_t> Bundle(const std::vector<std::vector<uint8_t>>& elements) {
    std::vector<uint8_t> out = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (const auto& element : elements) {
        const auto size = static_cast<uint32_t>(element.size());
        for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<uint8_t>(size >> shift));
        out.insert(out.end(), element.begin(), element.end());
    }
    return out;
}

TEST(OscMessage, EveryArgumentKindIsRead) {
    lo_message m = lo_message_new();
    lo_message_add_int32(m, -7);
    lo_message_add_float(m, 2.5f);
    lo_message_add_string(m, "Stage Rack A");
    lo_message_add_true(m);
    lo_message_add_false(m);
    lo_message_add_double(m, 0.25);
    lo_message_add_int64(m, 1LL << 40);
    lo_message_add_nil(m);
    const auto messages = DecodeOsc(Sent("/quarventa/channel", m));
    ASSERT_EQ(messages.size(), 1u);
    const OscMessage& got = messages[0];
    EXPECT_EQ(got.address, "/quarventa/channel");
    EXPECT_EQ(got.Types(), "ifsTFdhN");
    EXPECT_EQ(got.arguments[0].number, -7);
    EXPECT_EQ(got.arguments[1].number, 2.5);
    EXPECT_EQ(got.arguments[2].text, "Stage Rack A");
    EXPECT_EQ(got.arguments[3].number, 1);
    EXPECT_EQ(got.arguments[4].number, 0);
    EXPECT_EQ(got.arguments[5].number, 0.25);
    EXPECT_EQ(got.arguments[6].number, static_cast<double>(1LL << 40));
    EXPECT_FALSE(got.arguments[7].IsNumber());
}

TEST(OscMessage, WrittenMessagesReadBack) {
    const OscMessage sent{
        "/quarventa/error",
        {OscArgument::String("/quarventa/unit/x/channel/1"), OscArgument::String("no unit"),
         OscArgument::Int(3), OscArgument::Float(0.5f), OscArgument::Bool(true)}};
    const std::vector<uint8_t> datagram = EncodeOsc(sent);
    EXPECT_EQ(datagram.size() % 4, 0u);
    const auto back = DecodeOsc(datagram);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].address, sent.address);
    EXPECT_EQ(back[0].Types(), "ssifT");
    EXPECT_EQ(back[0].arguments[1].text, "no unit");
    EXPECT_EQ(back[0].arguments[2].number, 3);
}

TEST(OscMessage, ABundlesMessagesComeInOrderNestedOrNot) {
    lo_message a = lo_message_new();
    lo_message_add_int32(a, 1);
    lo_message b = lo_message_new();
    lo_message_add_int32(b, 0);
    const auto first = Sent("/quarventa/unit/10.0.0.1/channel/1", a);
    const auto second = Sent("/quarventa/unit/10.0.0.1/channel/2", b);
    const auto messages = DecodeOsc(Bundle({first, Bundle({second})}));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].address, "/quarventa/unit/10.0.0.1/channel/1");
    EXPECT_EQ(messages[1].address, "/quarventa/unit/10.0.0.1/channel/2");
    EXPECT_EQ(messages[1].arguments[0].number, 0);
    EXPECT_TRUE(DecodeOsc(Bundle({})).empty());
}

TEST(OscMessage, AnythingNotWellFormedIsRefusedWhole) {
    lo_message m = lo_message_new();
    lo_message_add_int32(m, 1);
    const auto good = Sent("/quarventa/subscribe", m);
    std::vector<uint8_t> cut(good.begin(), good.end() - 4);
    std::vector<uint8_t> noSlash = good;
    noSlash[0] = 'q';
    std::vector<uint8_t> badSize = Bundle({good});
    badSize[19] = static_cast<uint8_t>(good.size() + 4);
    std::vector<uint8_t> oneBadElement = Bundle({good, cut});
    std::vector<uint8_t> deep = good;
    for (int i = 0; i < OscLimits::kBundleDepth + 1; ++i) deep = Bundle({deep});
    std::vector<std::vector<uint8_t>> many(OscLimits::kMessages + 1, good);
    const std::string longAddress = "/" + std::string(OscLimits::kAddress, 'a');
    lo_message l = lo_message_new();
    const auto tooLong = Sent(longAddress.c_str(), l);
    const std::vector<uint8_t> bundleTagOnly = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0};
    for (const auto& datagram : {cut, noSlash, badSize, oneBadElement, deep, Bundle(many), tooLong,
                                 bundleTagOnly, std::vector<uint8_t>{}}) {
        EXPECT_TRUE(DecodeOsc(datagram).empty()) << datagram.size() << " bytes";
    }
    std::vector<std::vector<uint8_t>> most(OscLimits::kMessages, good);
    EXPECT_EQ(DecodeOsc(Bundle(most)).size(), OscLimits::kMessages);
}

}  // namespace
