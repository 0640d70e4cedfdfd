// The RNG-context adapter and the draw rule of the algorithm layer: each
// operation as the record's table gives it, draws that are exactly the
// context's generate calls (checked against a twin context with the same
// seed), and the order Add-then-fill with a null operation counting as a
// failure that is never called.
#include <gtest/gtest.h>

#include "whitebox_util.h"

namespace {

using keygentest::Bytes;
using keygentest::Context;
using keygentest::Script;

class RngInterfaceTest : public keygentest::CoreTest {};

TEST_F(RngInterfaceTest, AdapterOperations) {
    Context ctx, twin;
    ASSERT_EQ(ZQ_S_OK, ctx.Create());
    ASSERT_EQ(ZQ_S_OK, twin.Create());
    RngContextAdapter a;
    std::memset(&a, 0xEE, sizeof a);
    RngContextAdapterSetUp(&a, ctx.h);
    EXPECT_EQ(ctx.h, a.handle);
    EXPECT_EQ(&a, a.rng.context);
    RngInterface* r = &a.rng;

    const uint8_t seed[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(-1, r->Seed(r, seed, 8));
    EXPECT_EQ(1, r->Add(r, seed, 8, 0.0));
    EXPECT_EQ(1, r->Status(r));

    // Bytes and PseudoBytes are generate calls on the caller's context, one each.
    const uint32_t before = ctx.Counter();
    Bytes out(33, 0);
    ASSERT_EQ(1, r->Bytes(r, out.data(), 33));
    EXPECT_EQ(twin.Draw(33), out);
    ASSERT_EQ(1, r->PseudoBytes(r, out.data(), 17));
    out.resize(17);
    EXPECT_EQ(twin.Draw(17), out);
    EXPECT_EQ(before + 2, ctx.Counter());

    // A zero length is refused by the generate slot; a negative one never reaches it.
    EXPECT_EQ(-1, r->Bytes(r, out.data(), 0));
    EXPECT_EQ(-1, r->PseudoBytes(r, out.data(), -1));
    EXPECT_EQ(-1, r->Bytes(r, out.data(), -5));
    EXPECT_EQ(before + 2, ctx.Counter());
    // Seed and Add leave the generator alone.
    Bytes next(8);
    ASSERT_EQ(1, r->Bytes(r, next.data(), 8));
    EXPECT_EQ(twin.Draw(8), next);

    // The draw rule through the adapter: one generate call for the whole string.
    Bytes drawn(40);
    ASSERT_EQ(1, ZQ_rng_draw(r, kZqRngStrong, drawn.data(), 40));
    EXPECT_EQ(twin.Draw(40), drawn);
    ASSERT_EQ(1, ZQ_rng_draw(r, kZqRngPseudo, drawn.data(), 40));
    EXPECT_EQ(twin.Draw(40), drawn);

    // Cleanup zeroes the record, not the handle.
    EXPECT_EQ(1, r->Cleanup(r));
    EXPECT_EQ(ctx.h, a.handle);
    const RngInterface zero{};
    EXPECT_EQ(0, std::memcmp(&zero, &a.rng, sizeof zero));
    // An empty record draws nothing.
    EXPECT_EQ(0, ZQ_rng_draw(r, kZqRngStrong, drawn.data(), 8));
    EXPECT_EQ(0, ZQ_rng_draw(nullptr, kZqRngStrong, drawn.data(), 8));
    EXPECT_EQ(ZQ_S_OK, CryptoRngDestroy(ctx.h));
    EXPECT_EQ(ZQ_S_OK, CryptoRngDestroy(twin.h));
}

// Every operation answers -1 for a null record and for a record whose
// context is null; a failing generate (destroyed context) is -1 as well.
TEST_F(RngInterfaceTest, AdapterRefusals) {
    Context ctx;
    ASSERT_EQ(ZQ_S_OK, ctx.Create());
    RngContextAdapter a;
    RngContextAdapterSetUp(&a, ctx.h);
    RngInterface ops = a.rng;
    RngInterface empty = a.rng;
    empty.context = nullptr;
    uint8_t out[8];
    for (RngInterface* r : {static_cast<RngInterface*>(nullptr), &empty}) {
        EXPECT_EQ(-1, ops.Seed(r, out, 8));
        EXPECT_EQ(-1, ops.Bytes(r, out, 8));
        EXPECT_EQ(-1, ops.PseudoBytes(r, out, 8));
        EXPECT_EQ(-1, ops.Add(r, out, 8, 0.0));
        EXPECT_EQ(-1, ops.Status(r));
        EXPECT_EQ(-1, ops.Cleanup(r));
    }
    ASSERT_EQ(ZQ_S_OK, CryptoRngDestroy(ctx.h));
    EXPECT_EQ(-1, a.rng.Bytes(&a.rng, out, 8));
    EXPECT_EQ(0, ZQ_rng_draw(&a.rng, kZqRngPseudo, out, 8));
    // Add and Status do not look at the context.
    EXPECT_EQ(1, a.rng.Add(&a.rng, out, 8, 0.0));
}

TEST_F(RngInterfaceTest, DrawRule) {
    const Bytes bytes = keygentest::Distinct(64);
    uint8_t out[16];
    {
        // Add first (8 bytes of time, entropy 0), then one fill of the whole string.
        Script s(bytes);
        ASSERT_EQ(1, ZQ_rng_draw(&s.rng, kZqRngStrong, out, 16));
        ASSERT_EQ(1, ZQ_rng_draw(&s.rng, kZqRngPseudo, out, 5));
        EXPECT_EQ((std::vector<char>{'a', 's', 'a', 'p'}), s.order);
        EXPECT_EQ((std::vector<int>{8, 8}), s.adds);
        EXPECT_EQ((std::vector<double>{0.0, 0.0}), s.entropy);
        EXPECT_EQ(std::vector<int>{16}, s.strong);
        EXPECT_EQ(std::vector<int>{5}, s.pseudo);
        EXPECT_EQ(0, std::memcmp(out, bytes.data() + 16, 5));
    }
    for (int addResult : {0, -1}) {
        Script s(bytes);
        s.addResult = addResult;
        EXPECT_EQ(0, ZQ_rng_draw(&s.rng, kZqRngStrong, out, 16));
        EXPECT_EQ(std::vector<char>{'a'}, s.order) << "no fill after a refused Add";
    }
    {
        // A null operation fails without a call.
        Script s(bytes);
        s.rng.Add = nullptr;
        EXPECT_EQ(0, ZQ_rng_draw(&s.rng, kZqRngStrong, out, 16));
        EXPECT_TRUE(s.order.empty());
        s.rng.Add = &Script::Add;
        s.rng.Bytes = nullptr;
        EXPECT_EQ(0, ZQ_rng_draw(&s.rng, kZqRngStrong, out, 16));
        EXPECT_EQ(1, ZQ_rng_draw(&s.rng, kZqRngPseudo, out, 16));
        s.rng.PseudoBytes = nullptr;
        EXPECT_EQ(0, ZQ_rng_draw(&s.rng, kZqRngPseudo, out, 16));
        EXPECT_EQ((std::vector<char>{'a', 'a', 'p', 'a'}), s.order);
    }
    {
        // A fill that fails (the script runs out) fails the draw.
        Script s(Bytes(4, 1));
        EXPECT_EQ(0, ZQ_rng_draw(&s.rng, kZqRngStrong, out, 16));
    }
}

}  // namespace
