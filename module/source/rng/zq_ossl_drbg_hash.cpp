// Hash_DRBG (SP 800-90A 10.1.1) over the digest method layer. The digest
// state record is bound to the generator's state memory, so no step touches
// the heap. Values V, C and the scratch data have room for the largest
// seedlen (888 bits); only the first seedLength bytes are used.
#include <cstring>

#include "digest/zq_digest_runs.h"
#include "zq_drbg.h"
#include "zq_drbg_util.h"
#include "zq_wipe.h"

namespace zq {
namespace rng {

namespace {

HashDrbgState& S(Drbg* d) { return d->state.hash; }

int Digest(HashDrbgState& s, const Piece* pieces, size_t count, uint8_t* out) {
    if (!ZQ_digestinit(&s.ctx, s.md)) return 0;
    for (size_t i = 0; i < count; ++i) {
        if (pieces[i].length != 0 && !ZQ_digestupdate(&s.ctx, pieces[i].data, pieces[i].length)) return 0;
    }
    return ZQ_digestfinal(&s.ctx, out, nullptr);
}

// Hash_df (10.3.1): counter || no_of_bits_to_return || input, repeated until
// seedLength bytes; the last digest is cut.
int HashDf(Drbg* d, const Piece* pieces, size_t count, uint8_t* out) {
    HashDrbgState& s = S(d);
    const size_t seedLength = d->seedLength;
    uint8_t prefix[5];
    zq::rng::StoreBigEndian32(prefix + 1, static_cast<uint32_t>(seedLength * 8));
    Piece all[6];
    all[0] = Piece{prefix, sizeof prefix};
    for (size_t i = 0; i < count; ++i) all[i + 1] = pieces[i];
    uint8_t block[ZQ_MD_MAX_SIZE];
    int ok = 1;
    uint8_t counter = 1;
    for (size_t done = 0; ok && done < seedLength; done += s.md->md_size, ++counter) {
        prefix[0] = counter;
        ok = Digest(s, all, count + 1, block);
        const size_t take = seedLength - done < s.md->md_size ? seedLength - done : s.md->md_size;
        std::memcpy(out + done, block, take);
    }
    ZQ_wipe(block, sizeof block);
    return ok;
}

// Hashgen's digests of `count` successive data values (s.scratch, advanced),
// b bytes each into out: one compression per block where the method has the
// direct form, the method's own operations otherwise.
int Hashgen(Drbg* d, uint8_t* out, size_t count) {
    HashDrbgState& s = S(d);
    const size_t seedLength = d->seedLength;
    if (zq::digest::CounterDigests(s.md, s.scratch, seedLength, out, count)) return 1;
    const Piece data[] = {{s.scratch, seedLength}};
    for (size_t i = 0; i < count; ++i) {
        if (!Digest(s, data, 1, out + i * s.md->md_size)) return 0;
        zq::rng::IncrementBigEndian(s.scratch, seedLength);
    }
    return 1;
}

// C = Hash_df(0x00 || V), after instantiate and reseed.
int DeriveC(Drbg* d) {
    static const uint8_t zero = 0x00;
    const Piece p[] = {{&zero, 1}, {S(d).V, d->seedLength}};
    return HashDf(d, p, 2, S(d).C);
}

int Instantiate(Drbg* d, const uint8_t* entropy, uint32_t entropyLength, const uint8_t* nonce, uint32_t nonceLength,
                const uint8_t* pers, uint32_t persLength) {
    // An uninstantiated generator has its whole state zeroed, the method too.
    if (S(d).md == nullptr) return 0;
    const Piece p[] = {{entropy, entropyLength}, {nonce, nonceLength}, {pers, persLength}};
    return HashDf(d, p, 3, S(d).V) && DeriveC(d);
}

int Reseed(Drbg* d, const uint8_t* entropy, uint32_t entropyLength, const uint8_t* adin, uint32_t adinLength) {
    HashDrbgState& s = S(d);
    static const uint8_t one = 0x01;
    const Piece p[] = {{&one, 1}, {s.V, d->seedLength}, {entropy, entropyLength}, {adin, adinLength}};
    if (!HashDf(d, p, 4, s.scratch)) return 0;
    std::memcpy(s.V, s.scratch, d->seedLength);
    return DeriveC(d);
}

int Generate(Drbg* d, uint8_t* out, uint32_t outLength, const uint8_t* adin, uint32_t adinLength) {
    HashDrbgState& s = S(d);
    const size_t seedLength = d->seedLength;
    const size_t b = s.md->md_size;
    uint8_t block[ZQ_MD_MAX_SIZE];
    int ok = 1;
    // 10.1.1.4 step 2: w = Hash(0x02 || V || additional_input); V = V + w.
    if (adinLength != 0) {
        static const uint8_t two = 0x02;
        const Piece p[] = {{&two, 1}, {s.V, seedLength}, {adin, adinLength}};
        ok = Digest(s, p, 3, block);
        if (ok) zq::rng::AddBigEndian(s.V, seedLength, block, b);
    }
    // Hashgen (10.1.1.4): data = V, one digest per block, data = data + 1. A
    // withheld block advances data like an output block. The whole blocks
    // are computed as one run straight into the output and tested after it.
    std::memcpy(s.scratch, s.V, seedLength);
    if (ok && (d->flags & ZQ_DRBG_FLAG_TEST) == 0 && d->lastBlockValid == 0 && outLength != 0) {
        bool withheld = false;
        ok = Hashgen(d, block, 1) && DrbgTakeBlock(d, block, &withheld);
    }
    const size_t whole = outLength / b;
    if (ok && whole != 0) {
        ok = Hashgen(d, out, whole);
        if (!ok) {
            ZQ_wipe(out, b * whole);
        } else if (!DrbgCheckBlocks(d, out, whole)) {
            // What follows the failing block was never released.
            const size_t first = DrbgFirstRepeatedBlock(d, out, whole);
            ZQ_wipe(out + b * first, b * (whole - first));
            ok = 0;
        }
    }
    const size_t rest = outLength - whole * b;
    if (ok && rest != 0) {
        ok = Hashgen(d, block, 1) && DrbgCheckBlock(d, block);
        if (ok) std::memcpy(out + whole * b, block, rest);
    }
    // Steps 4 to 6: H = Hash(0x03 || V); V = V + H + C + reseed_counter.
    if (ok) {
        static const uint8_t three = 0x03;
        const Piece p[] = {{&three, 1}, {s.V, seedLength}};
        ok = Digest(s, p, 2, block);
    }
    if (ok) zq::rng::AddHashDrbgUpdate(s.V, seedLength, block, b, s.C, d->reseedCounter);
    ZQ_wipe(block, sizeof block);
    ZQ_wipe(s.scratch, seedLength);
    return ok;
}

int Uninstantiate(Drbg* d) {
    HashDrbgState& s = S(d);
    ZQ_wipe(s.V, sizeof s.V);
    ZQ_wipe(s.C, sizeof s.C);
    ZQ_wipe(s.scratch, sizeof s.scratch);
    return 1;
}

}  // namespace

const DrbgMechanism kDrbgHashMechanism = {Instantiate, Reseed, Generate, Uninstantiate};

int ZQ_drbg_hash_setup(Drbg* d) {
    HashDrbgState& s = S(d);
    s.md = ZQ_get_digestbytype(d->type);
    if (s.md == nullptr) return 0;
    DrbgSetParameters(d, s.md->md_size);
    d->ops = kDrbgHashMechanism;
    return 1;
}

}  // namespace rng
}  // namespace zq
