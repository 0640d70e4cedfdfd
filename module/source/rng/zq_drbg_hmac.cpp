// HMAC_DRBG (SP 800-90A 10.1.2) over the module's HMAC. The HMAC state keeps
// the inner and outer digest states of the current Key, so every
// V = HMAC(Key, V) of the output loop costs two compressions; the key
// schedule is redone only when Update changes Key. Its three digest records
// are bound to the generator's state memory.
#include <cstring>

#include "digest/zq_digest_runs.h"
#include "zq_drbg.h"
#include "zq_drbg_util.h"
#include "zq_wipe.h"

namespace zq {
namespace rng {

namespace {

HmacDrbgState& S(Drbg* d) { return d->state.hmac; }

// Absorbs the pads of the new Key once; the working state then starts from the inner one.
int SetKey(Drbg* d) { return ZQ_hmac_init(&S(d).hmac, S(d).Key, static_cast<int>(d->blockLength)); }

// HMAC(Key, pieces) under the key already installed: the working state
// restarts from the kept inner state, no pad is absorbed again.
int Mac(Drbg* d, const Piece* pieces, size_t count, uint8_t* out) {
    ZQ_HMAC_CTX* h = &S(d).hmac;
    if (!ZQ_hmac_restart(h)) return 0;
    for (size_t i = 0; i < count; ++i) {
        if (pieces[i].length != 0 && !ZQ_hmac_update(h, pieces[i].data, pieces[i].length)) return 0;
    }
    return ZQ_hmac_final(h, out, nullptr);
}

// V = HMAC(Key, V) for the output loop: the working state starts as a copy
// of the kept inner state, absorbs V and finishes; then the same from the
// kept outer state over the inner digest. Two compressions per block, run
// by the digest method's own operations on the three bound state areas.
int NextV(Drbg* d, uint8_t* inner) {
    HmacDrbgState& s = S(d);
    const ZQ_MD* md = s.md;
    const size_t b = d->blockLength;
    void* work = s.hmac.md_ctx.md_data;
    const void* innerPads = s.hmac.i_ctx.md_data;
    const void* outerPads = s.hmac.o_ctx.md_data;
    if (work == nullptr || innerPads == nullptr || outerPads == nullptr) return 0;
    std::memcpy(work, innerPads, md->ctx_size);
    if (!md->update(work, s.V, b) || !md->final(work, inner)) return 0;
    std::memcpy(work, outerPads, md->ctx_size);
    return md->update(work, inner, b) && md->final(work, s.V);
}

// `count` times V = HMAC(Key, V), each V written to out (b bytes apart)
// unless out is null: straight on the compression function where the method
// has the direct form, else through NextV.
int Chain(Drbg* d, uint8_t* out, size_t count) {
    HmacDrbgState& s = S(d);
    if (zq::digest::HmacChain(&s.hmac, s.V, out, count)) return 1;
    const size_t b = d->blockLength;
    uint8_t inner[ZQ_MD_MAX_SIZE];
    int ok = 1;
    for (size_t i = 0; ok && i < count; ++i) {
        ok = NextV(d, inner);
        if (ok && out != nullptr) std::memcpy(out + i * b, s.V, b);
    }
    ZQ_wipe(inner, sizeof inner);
    return ok;
}

// HMAC_DRBG_Update (10.1.2.2). The provided data is the concatenation of the
// pieces; with none of them non-empty only the first half runs. Leaves the
// HMAC keyed with the new Key.
int Update(Drbg* d, const Piece* data, size_t count) {
    HmacDrbgState& s = S(d);
    const size_t b = d->blockLength;
    size_t provided = 0;
    for (size_t i = 0; i < count; ++i) provided += data[i].length;
    Piece p[5];
    p[0] = Piece{s.V, b};
    for (size_t i = 0; i < count; ++i) p[i + 2] = data[i];
    const Piece justV[] = {{s.V, b}};
    for (uint8_t round = 0; round < 2; ++round) {
        p[1] = Piece{&round, 1};
        if (!Mac(d, p, count + 2, s.Key) || !SetKey(d) || !Mac(d, justV, 1, s.V)) return 0;
        if (provided == 0) break;
    }
    return 1;
}

int Instantiate(Drbg* d, const uint8_t* entropy, uint32_t entropyLength, const uint8_t* nonce, uint32_t nonceLength,
                const uint8_t* pers, uint32_t persLength) {
    HmacDrbgState& s = S(d);
    // An uninstantiated generator has its whole state zeroed, the method too.
    if (s.md == nullptr || s.hmac.md == nullptr) return 0;
    std::memset(s.Key, 0x00, d->blockLength);
    std::memset(s.V, 0x01, d->blockLength);
    const Piece p[] = {{entropy, entropyLength}, {nonce, nonceLength}, {pers, persLength}};
    return SetKey(d) && Update(d, p, 3);
}

int Reseed(Drbg* d, const uint8_t* entropy, uint32_t entropyLength, const uint8_t* adin, uint32_t adinLength) {
    const Piece p[] = {{entropy, entropyLength}, {adin, adinLength}};
    return Update(d, p, 2);
}

int Generate(Drbg* d, uint8_t* out, uint32_t outLength, const uint8_t* adin, uint32_t adinLength) {
    HmacDrbgState& s = S(d);
    const size_t b = d->blockLength;
    const Piece a[] = {{adin, adinLength}};
    if (adinLength != 0 && !Update(d, a, 1)) return 0;
    // 10.1.2.5 step 4: V = HMAC(Key, V), output V; a withheld block still
    // becomes the next V. The whole blocks are computed as one run straight
    // into the output and tested after it.
    int ok = 1;
    if ((d->flags & ZQ_DRBG_FLAG_TEST) == 0 && d->lastBlockValid == 0 && outLength != 0) {
        bool withheld = false;
        ok = Chain(d, nullptr, 1) && DrbgTakeBlock(d, s.V, &withheld);
    }
    const size_t whole = outLength / b;
    if (ok && whole != 0) {
        ok = Chain(d, out, whole);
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
        ok = Chain(d, nullptr, 1) && DrbgCheckBlock(d, s.V);
        if (ok) std::memcpy(out + whole * b, s.V, rest);
    }
    if (!ok) return 0;
    return Update(d, a, 1);
}

int Uninstantiate(Drbg* d) {
    HmacDrbgState& s = S(d);
    ZQ_wipe(s.Key, sizeof s.Key);
    ZQ_wipe(s.V, sizeof s.V);
    return 1;
}

}  // namespace

const DrbgMechanism kDrbgHmacMechanism = {Instantiate, Reseed, Generate, Uninstantiate};

int ZQ_drbg_hmac_setup(Drbg* d) {
    HmacDrbgState& s = S(d);
    int32_t digestType = 0;
    switch (d->type) {
        case kDrbgTypeHmacSha1: digestType = kDrbgTypeHashSha1; break;
        case kDrbgTypeHmacSha224: digestType = kDrbgTypeHashSha224; break;
        case kDrbgTypeHmacSha256: digestType = kDrbgTypeHashSha256; break;
        case kDrbgTypeHmacSha384: digestType = kDrbgTypeHashSha384; break;
        case kDrbgTypeHmacSha512: digestType = kDrbgTypeHashSha512; break;
        default: return 0;
    }
    s.md = ZQ_get_digestbytype(digestType);
    if (s.md == nullptr) return 0;
    s.hmac.md = s.md;
    DrbgSetParameters(d, s.md->md_size);
    d->ops = kDrbgHmacMechanism;
    return 1;
}

}  // namespace rng
}  // namespace zq
