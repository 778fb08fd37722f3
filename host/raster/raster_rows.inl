// The row loops, written once for a vector width: included by the SSE2
// (4 lanes) and the AVX2 (8 lanes) translation units, each of which first
// defines, inside an unnamed namespace of hr, the vector types VI and VF,
// kLanes, vi, vf, the v_ operations on whole vectors (v_and_si128 and the
// like are named after their SSE2 forms) and the texel gathers gather4,
// gatherPairs and gatherLevels. Everything here has internal linkage, so
// that no code made for one instruction set is shared with the other.
//
// One specialised loop per combination of texture filter, texture format,
// mip filter, addressing, blending, specular/fog and z test, the rarer
// switches (z write, colour key, alpha test, specular or fog) left as
// branches taken once per group of pixels.
//
// A row is drawn kLanes pixels at a time, one channel per register. Every
// attribute is divided by w exactly at every pixel, and every lane does the
// same operations in the same order whatever the width, so the result
// depends only on the pixel's position: never on where a span was clipped,
// nor on the vector width. Channel maths is integer (in 32-bit lanes,
// products through 16-bit multiplies): texels widen to 8 bits a channel, a
// product takes its second factor as a weight 0..256 (c x 256 / 255,
// rounded), so 255 keeps the first exactly and 0 clears it; the result is
// cut to 565. No fused multiply-add: it would round differently.

inline VI srl(VI v, int n) { return v_srli_epi32(v, n); }
inline VI sll(VI v, int n) { return v_slli_epi32(v, n); }
inline VI band(VI a, int32_t m) { return v_and_si128(a, vi(m)); }
inline VI bor(VI a, VI b) { return v_or_si128(a, b); }
// Product of lanes below 2^15.
inline VI mul(VI a, VI b) { return v_madd_epi16(a, b); }

// The edges' stepping (as Edge's, here with internal linkage).
inline int64_t edgeX(const Edge& e) { return e.q + (e.r != 0); }
inline void edgeStep(Edge& e) {
    e.r += e.rs;
    const bool carry = e.r >= e.d;
    e.q += e.qs + carry;
    e.r -= carry ? e.d : 0;
}

// Asks for the colour and z cache lines of a row's pixels [x0, x1).
inline void prefetchPixels(const Tri& t, int32_t y, int64_t x0, int64_t x1) {
    const uint8_t* c = t.color + ptrdiff_t(y) * t.colorPitch;
    __builtin_prefetch(c + x0 * 2);
    __builtin_prefetch(c + (x1 - 1) * 2);
    if (t.depth) {
        const uint8_t* z = t.depth + ptrdiff_t(y) * t.depthPitch;
        __builtin_prefetch(z + x0 * 2);
        __builtin_prefetch(z + (x1 - 1) * 2);
    }
}

// Columns of a group on a pair of rows: its lanes [0, kHalf) on the upper
// row, [kHalf, kLanes) the same columns on the lower one.
constexpr int kHalf = kLanes / 2;
// Pairs of rows are drawn where quads take their levels, on eight lanes: on
// four, a group of 2x2 pixels costs more than sharing a row's work saves.
constexpr bool kRowPairs = kLanes == 8;

// Copies n < kLanes pixels.
inline void copyPixels(uint16_t* to, const uint16_t* from, int n) {
    for (int i = 0; i < n; ++i)
        to[i] = from[i];
}

// Widest span, in pixels, whose quads' levels of detail are kept for the
// quad row's second pixel row.
constexpr int kLodSpan = 1024;

// Largest texel coordinate magnitude for clamped addressing, in texels.
constexpr float kClampRange = 16384.0f;
// Period, in texels, that wrapped and mirrored coordinates are reduced by:
// a multiple of twice every texture side, and 2^32 in 16.16.
constexpr float kWrapPeriod = 32768.0f;
// Largest depth in 17.15.
constexpr int64_t kZMax = int64_t(65535) * 32768 + 32767;

// Four texels widened to 8 bits per channel.
template <int Fmt>
inline void decode4(VI t, VI& r, VI& g, VI& b, VI& a) {
    // Widening by multiplies: x5 * 33 / 4 = x5 << 3 | x5 >> 2, x6 * 65 / 16 =
    // x6 << 2 | x6 >> 4, x4 * 17 = x4 << 4 | x4.
    if constexpr (Fmt == HR_TEXTURE_565) {
        r = srl(mul(srl(t, 11), vi(33)), 2);
        g = srl(mul(band(srl(t, 5), 63), vi(65)), 4);
        b = srl(mul(band(t, 31), vi(33)), 2);
        a = vi(255);
    } else if constexpr (Fmt == HR_TEXTURE_1555) {
        r = srl(mul(band(srl(t, 10), 31), vi(33)), 2);
        g = srl(mul(band(srl(t, 5), 31), vi(33)), 2);
        b = srl(mul(band(t, 31), vi(33)), 2);
        a = band(v_srai_epi32(sll(t, 16), 31), 255);
    } else {
        const VI k17 = vi(17);
        a = mul(srl(t, 12), k17);
        r = mul(band(srl(t, 8), 15), k17);
        g = mul(band(srl(t, 4), 15), k17);
        b = mul(band(t, 15), k17);
    }
}

// Texel coordinates (float, in 1/65536 texel) to 16.16: clamped to +-kClampRange,
// or for wrap and mirror reduced by kWrapPeriod unless the triangle's
// coordinates are all small; the result may then wrap around 2^32, whose
// period is a multiple of theirs.
inline VI texFix(VF t, int32_t mode, bool small) {
    constexpr float range = kClampRange * 65536.0f, period = kWrapPeriod * 65536.0f;
    if (mode == HR_ADDRESS_CLAMP || mode == HR_ADDRESS_BORDER) {
        t = v_min_ps(v_max_ps(t, vf(-range)), vf(range));  // NaN to low
    } else if (!small) {
        const VF x = v_mul_ps(t, vf(1.0f / period));
        VF fl = v_cvtepi32_ps(v_cvttps_epi32(x));
        fl = v_sub_ps(fl, v_and_ps(v_cmpgt_ps(fl, x), vf(1.0f)));  // floor
        t = v_sub_ps(t, v_mul_ps(fl, vf(period)));
    }
    return v_cvttps_epi32(t);
}

// The texture level of a triangle, held in locals for the row: the row's
// vector stores may alias anything, so fields of the triangle would be
// loaded again after each of them.
struct TexView {
    const uint16_t* tex;
    int32_t pitch, addressU, addressV;
    VI w, h, wMask, hMask, rowStep;
    int32_t last;  // index of the level's last texel

    TexView() = default;
    explicit TexView(const Tri& t) { init(t.tex, t.texPitch, t.texW, t.texH, t.addressU, t.addressV); }
    void init(const uint16_t* pixels, int32_t texelPitch, int32_t width, int32_t height, int32_t modeU,
              int32_t modeV) {
        tex = pixels, pitch = texelPitch, addressU = modeU, addressV = modeV;
        w = vi(width), h = vi(height), wMask = vi(width - 1), hMask = vi(height - 1);
        rowStep = vi((texelPitch << 16) | 1);
        last = (height - 1) * texelPitch + width - 1;
    }
};

// Texel index along one axis for four integer coordinates (size a power
// of two, mask = size - 1). A border takes the clamped index, and its
// texels outside are then made transparent black (inside4).
inline VI address4(int32_t mode, VI i, VI size, VI mask) {
    if (mode == HR_ADDRESS_WRAP)
        return v_and_si128(i, mask);
    if (mode == HR_ADDRESS_MIRROR) {  // odd periods run backwards: (i & mask) ^ mask
        const VI flip = v_cmpeq_epi32(v_and_si128(i, size), size);
        return v_xor_si128(v_and_si128(i, mask), v_and_si128(flip, mask));
    }
    const VI pos = v_andnot_si128(v_srai_epi32(i, 31), i);
    const VI over = v_cmpgt_epi32(pos, mask);
    return bor(v_and_si128(over, mask), v_andnot_si128(over, pos));
}

// All ones in the lanes whose index lies on the texture (0 <= i < size) or
// whose axis is not addressed with a border.
inline VI inside4(int32_t mode, VI i, VI size) {
    if (mode != HR_ADDRESS_BORDER)
        return vi(-1);
    return v_andnot_si128(v_srai_epi32(i, 31), v_cmpgt_epi32(size, i));
}

// Texels in both 16-bit halves of each lane widened to 8 bits per channel,
// the halves kept apart.
template <int Fmt>
inline void decodePairs(VI t, VI& r, VI& g, VI& b, VI& a) {
    const auto k = [](int v) { return v_set1_16(int16_t(v)); };
    if constexpr (Fmt == HR_TEXTURE_565) {
        r = v_srli_epi16(v_mullo_epi16(v_srli_epi16(t, 11), k(33)), 2);
        g = v_srli_epi16(v_mullo_epi16(v_and_si128(v_srli_epi16(t, 5), k(63)), k(65)), 4);
        b = v_srli_epi16(v_mullo_epi16(v_and_si128(t, k(31)), k(33)), 2);
        a = k(255);
    } else if constexpr (Fmt == HR_TEXTURE_1555) {
        r = v_srli_epi16(v_mullo_epi16(v_and_si128(v_srli_epi16(t, 10), k(31)), k(33)), 2);
        g = v_srli_epi16(v_mullo_epi16(v_and_si128(v_srli_epi16(t, 5), k(31)), k(33)), 2);
        b = v_srli_epi16(v_mullo_epi16(v_and_si128(t, k(31)), k(33)), 2);
        a = v_and_si128(v_srai_epi16(t, 15), k(255));
    } else {
        a = v_mullo_epi16(v_srli_epi16(t, 12), k(17));
        r = v_mullo_epi16(v_and_si128(v_srli_epi16(t, 8), k(15)), k(17));
        g = v_mullo_epi16(v_and_si128(v_srli_epi16(t, 4), k(15)), k(17));
        b = v_mullo_epi16(v_and_si128(t, k(15)), k(17));
    }
}

// Bilinear mix of four pairs of texel rows (top: texels (x0, y0) low and
// (x1, y0) high, bottom the same at y1) by the fractions fu, fv (0..255):
// each channel mixed as a * (256 - f) + b * f in one 16-bit multiply-add of
// the pair. With a border, mask[0] and mask[1] hold the texels of each pair
// that lie on the texture (16-bit halves all ones); the others count as
// transparent black and are never the colour key.
template <int Fmt>
inline void mixPairs(VI top, VI bot, VI fu, VI fv, bool wantKey, const VI* mask, VI& r, VI& g, VI& b, VI& a,
                     VI& keyed) {
    if (wantKey) {
        const VI hu = v_cmpgt_epi32(fu, vi(127)), hv = v_cmpgt_epi32(fv, vi(127));
        const VI row = bor(v_and_si128(hv, bot), v_andnot_si128(hv, top));
        const VI nearest = bor(v_and_si128(hu, srl(row, 16)), v_andnot_si128(hu, band(row, 0xFFFF)));
        keyed = v_cmpeq_epi32(nearest, v_setzero_si128());
        if (mask) {
            const VI rowIn = bor(v_and_si128(hv, mask[1]), v_andnot_si128(hv, mask[0]));
            const VI in = bor(v_and_si128(hu, srl(rowIn, 16)), v_andnot_si128(hu, band(rowIn, 0xFFFF)));
            keyed = v_andnot_si128(v_cmpeq_epi32(in, v_setzero_si128()), keyed);
        }
    } else {
        keyed = v_setzero_si128();
    }
    const VI wu = bor(v_sub_epi32(vi(256), fu), sll(fu, 16));
    const VI wv = bor(v_sub_epi32(vi(256), fv), sll(fv, 16));
    const auto across = [&](VI pair) { return srl(mul(pair, wu), 8); };
    const auto down = [&](VI p, VI q) { return srl(mul(bor(p, sll(q, 16)), wv), 8); };
    VI rt, gt, bt, at, rb, gb, bb, ab;
    decodePairs<Fmt>(top, rt, gt, bt, at);
    decodePairs<Fmt>(bot, rb, gb, bb, ab);
    if (mask) {
        rt = v_and_si128(rt, mask[0]), gt = v_and_si128(gt, mask[0]);
        bt = v_and_si128(bt, mask[0]), at = v_and_si128(at, mask[0]);
        rb = v_and_si128(rb, mask[1]), gb = v_and_si128(gb, mask[1]);
        bb = v_and_si128(bb, mask[1]), ab = v_and_si128(ab, mask[1]);
    }
    r = down(across(rt), across(rb));
    g = down(across(gt), across(gb));
    b = down(across(bt), across(bb));
    if (Fmt == HR_TEXTURE_565 && !mask)
        a = vi(255);
    else
        a = down(across(at), across(ab));
}

// The pair masks of a border: texel (x0, y) low, (x1, y) high.
inline void pairMasks(VI in0, VI in1, VI inY0, VI inY1, VI* mask) {
    const VI lo = vi(0xFFFF), hi = vi(int32_t(0xFFFF0000u));
    mask[0] = bor(v_and_si128(v_and_si128(in0, inY0), lo), v_and_si128(v_and_si128(in1, inY0), hi));
    mask[1] = bor(v_and_si128(v_and_si128(in0, inY1), lo), v_and_si128(v_and_si128(in1, inY1), hi));
}

// Channels of a nearest texel made transparent black where it lies off a
// bordered texture (in is 0 there); such a texel is not the colour key.
inline void borderNearest(VI in, VI& r, VI& g, VI& b, VI& a, VI& keyed) {
    r = v_and_si128(r, in), g = v_and_si128(g, in), b = v_and_si128(b, in), a = v_and_si128(a, in);
    keyed = v_and_si128(keyed, in);
}

// Four texels for 16.16 texel coordinates: channels, and the lanes whose
// texel is the colour key (the nearest texel's value is 0; with wantKey).
template <int Tex, int Fmt, bool Wrap>
__attribute__((always_inline)) inline void fetch4(const TexView& t, VI u, VI v, bool wantKey, VI& r, VI& g, VI& b,
                                                  VI& a, VI& keyed) {
    const uint16_t* const tex = t.tex;
    const VI w = t.w, h = t.h;
    const int32_t modeU = Wrap ? int32_t(HR_ADDRESS_WRAP) : t.addressU;
    const int32_t modeV = Wrap ? int32_t(HR_ADDRESS_WRAP) : t.addressV;
    const bool border = !Wrap && (modeU == HR_ADDRESS_BORDER || modeV == HR_ADDRESS_BORDER);
    if constexpr (Tex == 1) {
        const VI iu = v_srai_epi32(u, 16), iv = v_srai_epi32(v, 16);
        const VI tx = address4(modeU, iu, w, t.wMask);
        const VI ty = address4(modeV, iv, h, t.hMask);
        const VI raw = gather4(tex, t.last, mul(bor(tx, sll(ty, 16)), t.rowStep));
        keyed = v_cmpeq_epi32(raw, v_setzero_si128());
        decode4<Fmt>(raw, r, g, b, a);
        if (border)
            borderNearest(v_and_si128(inside4(modeU, iu, w), inside4(modeV, iv, h)), r, g, b, a, keyed);
    } else {
        // Bilinear: the four texels around each sample.
        const VI iu = v_srai_epi32(u, 16), iv = v_srai_epi32(v, 16);
        const VI fu = band(srl(u, 8), 255), fv = band(srl(v, 8), 255);
        const VI one = vi(1);
        const VI x0 = address4(modeU, iu, w, t.wMask), x1 = address4(modeU, v_add_epi32(iu, one), w, t.wMask);
        const VI y0 = sll(address4(modeV, iv, h, t.hMask), 16);
        const VI y1 = sll(address4(modeV, v_add_epi32(iv, one), h, t.hMask), 16);
        // The two texels of each row as a pair: low half left, high half
        // right. Mostly the right one follows the left one in memory (not at
        // a wrapped, mirrored or clamped edge), and one 32-bit load gets both.
        const VI i0 = mul(bor(x0, y0), t.rowStep), i1 = mul(bor(x0, y1), t.rowStep);
        VI top, bot;
        if (v_all(v_cmpeq_epi32(x1, v_add_epi32(x0, one)))) {
            top = gatherPairs(tex, i0);
            bot = gatherPairs(tex, i1);
        } else {
            top = bor(gather4(tex, t.last, i0), sll(gather4(tex, t.last, mul(bor(x1, y0), t.rowStep)), 16));
            bot = bor(gather4(tex, t.last, i1), sll(gather4(tex, t.last, mul(bor(x1, y1), t.rowStep)), 16));
        }
        if (border) {
            VI mask[2];
            const VI iu1 = v_add_epi32(iu, one), iv1 = v_add_epi32(iv, one);
            pairMasks(inside4(modeU, iu, w), inside4(modeU, iu1, w), inside4(modeV, iv, h), inside4(modeV, iv1, h),
                      mask);
            mixPairs<Fmt>(top, bot, fu, fv, wantKey, mask, r, g, b, a, keyed);
        } else {
            mixPairs<Fmt>(top, bot, fu, fv, wantKey, nullptr, r, g, b, a, keyed);
        }
    }
}

// The levels of a mip-mapped texture, for texels fetched from a level per
// lane.
struct MipView {
    const uint16_t* const* pixels;
    const int32_t* pitch;
    VF w0, h0;  // level 0's sides
    int32_t addressU, addressV;
    VI bias;    // half a texel for bilinear filtering, in 1/65536 texel
    bool small;
    int32_t texW, texH;

    // Only the mip loops (mip) use it.
    MipView(const Tri& t, bool mip)
        : pixels(t.levelPixels), pitch(t.levelPitch), w0(vf(float(t.texW))), h0(vf(float(t.texH))),
          addressU(t.addressU), addressV(t.addressV), bias(vi(t.texelBias)), small(t.texSmall), texW(t.texW),
          texH(t.texH) {
        (void)mip;
    }
    // A level as a single texture, for groups whose lanes share it: made
    // when first asked for, as most rows use one or two of the levels.
    __attribute__((always_inline)) const TexView& level(int32_t l) const {
        if (!(ready >> l & 1u))
            make(l);
        return views[l];
    }

  private:
    __attribute__((noinline)) void make(int32_t l) const {
        views[l].init(pixels[l], pitch[l], (texW >> l) > 1 ? texW >> l : 1, (texH >> l) > 1 ? texH >> l : 1,
                      addressU, addressV);
        ready |= 1u << l;
    }

    mutable uint32_t ready = 0;
    mutable TexView views[HR_MAX_MIP_LEVELS];
};

// fetchMip's groups whose lanes take different levels: u, v in 16.16 texels
// of each lane's level, scale 2^-level.
template <int Tex, int Fmt>
__attribute__((noinline)) void fetchMipMixed(const MipView& m, VI u, VI v, VF scale, VI level, bool wantKey, VI& r,
                                             VI& g, VI& b, VI& a, VI& keyed) {
    // The levels' sides (at least 1).
    const VI w = v_cvttps_epi32(v_max_ps(v_mul_ps(m.w0, scale), vf(1.0f)));
    const VI h = v_cvttps_epi32(v_max_ps(v_mul_ps(m.h0, scale), vf(1.0f)));
    const VI one = vi(1);
    const VI wMask = v_sub_epi32(w, one), hMask = v_sub_epi32(h, one);
    // The lanes' levels differ (mostly two, where the group crosses
    // quads of two levels). Bilinear texels are gathered in pairs from each
    // lane's own level below. Nearest ones, mostly of two levels, are each
    // level fetched for all lanes (single texels have no safe wide gather
    // across levels), each lane taking its own: a lane's coordinates on the
    // other level are not its own, but stay on that level.
    if constexpr (Tex == 1) {
        alignas(32) int32_t lanes[kLanes];
        v_storeInts(lanes, level);
        int32_t lo = lanes[0], hi = lanes[0];
        for (int i = 1; i < kLanes; ++i) {
            lo = lanes[i] < lo ? lanes[i] : lo;
            hi = lanes[i] > hi ? lanes[i] : hi;
        }
        const VI isHi = v_cmpeq_epi32(level, vi(hi));
        if (v_all(bor(isHi, v_cmpeq_epi32(level, vi(lo))))) {
            VI r1, g1, b1, a1, k1;
            fetch4<Tex, Fmt, false>(m.level(lo), u, v, wantKey, r, g, b, a, keyed);
            fetch4<Tex, Fmt, false>(m.level(hi), u, v, wantKey, r1, g1, b1, a1, k1);
            const auto pick = [&](VI& x, VI y) { x = bor(v_and_si128(isHi, y), v_andnot_si128(isHi, x)); };
            pick(r, r1), pick(g, g1), pick(b, b1), pick(a, a1), pick(keyed, k1);
            return;
        }
    }
    const int32_t modeU = m.addressU, modeV = m.addressV;
    const bool border = modeU == HR_ADDRESS_BORDER || modeV == HR_ADDRESS_BORDER;
    const VI iu = v_srai_epi32(u, 16), iv = v_srai_epi32(v, 16);
    if constexpr (Tex == 1) {
        const VI raw = gatherLevels(m.pixels, m.pitch, level, address4(modeU, iu, w, wMask), address4(modeV, iv, h, hMask));
        keyed = v_cmpeq_epi32(raw, v_setzero_si128());
        decode4<Fmt>(raw, r, g, b, a);
        if (border)
            borderNearest(v_and_si128(inside4(modeU, iu, w), inside4(modeV, iv, h)), r, g, b, a, keyed);
    } else {
        const VI fu = band(srl(u, 8), 255), fv = band(srl(v, 8), 255);
        const VI iu1 = v_add_epi32(iu, one), iv1 = v_add_epi32(iv, one);
        const VI x0 = address4(modeU, iu, w, wMask), x1 = address4(modeU, iu1, w, wMask);
        const VI y0 = address4(modeV, iv, h, hMask), y1 = address4(modeV, iv1, h, hMask);
        VI top, bot;
        if (v_all(v_cmpeq_epi32(x1, v_add_epi32(x0, one)))) {
            // Each right texel follows its left one: one load gets both.
            gatherLevelPairs(m.pixels, m.pitch, level, x0, y0, y1, top, bot);
        } else {
            top = bor(gatherLevels(m.pixels, m.pitch, level, x0, y0), sll(gatherLevels(m.pixels, m.pitch, level, x1, y0), 16));
            bot = bor(gatherLevels(m.pixels, m.pitch, level, x0, y1), sll(gatherLevels(m.pixels, m.pitch, level, x1, y1), 16));
        }
        if (border) {
            VI mask[2];
            pairMasks(inside4(modeU, iu, w), inside4(modeU, iu1, w), inside4(modeV, iv, h), inside4(modeV, iv1, h),
                      mask);
            mixPairs<Fmt>(top, bot, fu, fv, wantKey, mask, r, g, b, a, keyed);
        } else {
            mixPairs<Fmt>(top, bot, fu, fv, wantKey, nullptr, r, g, b, a, keyed);
        }
    }
}

// Four texels of the levels in `level` (0 .. the last) for coordinates at
// level 0 in 1/65536 texel (float, divided by w already), as fetch4 (Wrap:
// both axes wrap).
template <int Tex, int Fmt, bool Wrap>
__attribute__((always_inline)) inline void fetchMip(const MipView& m, VF pu, VF pv, VI level, bool wantKey, VI& r,
                                                    VI& g, VI& b, VI& a, VI& keyed) {
    // 2^-level exactly.
    const VF scale = v_castsi128_ps(sll(v_sub_epi32(vi(127), level), 23));
    const int32_t modeU = Wrap ? int32_t(HR_ADDRESS_WRAP) : m.addressU;
    const int32_t modeV = Wrap ? int32_t(HR_ADDRESS_WRAP) : m.addressV;
    const VI u = v_sub_epi32(texFix(v_mul_ps(pu, scale), modeU, m.small), m.bias);
    const VI v = v_sub_epi32(texFix(v_mul_ps(pv, scale), modeV, m.small), m.bias);
    // Mostly the four lanes share their level: then as a single level (the
    // same texels and weights, fetched in pairs).
    const VI first = v_broadcastFirst(level);
    if (v_all(v_cmpeq_epi32(level, first))) {
        fetch4<Tex, Fmt, Wrap>(m.level(v_first(level)), u, v, wantKey, r, g, b, a, keyed);
        return;
    }
    fetchMipMixed<Tex, Fmt>(m, u, v, scale, level, wantKey, r, g, b, a, keyed);
}

// log2 of four positive normal floats, to about 0.01, exact at powers of
// two: the exponent, and t (1.3465 - 0.3465 t) for the mantissa 1 + t.
inline VF log2Approx(VF x) {
    const VI bits = v_castps_si128(x);
    const VF e = v_cvtepi32_ps(v_sub_epi32(srl(bits, 23), vi(127)));
    const VF t = v_sub_ps(v_castsi128_ps(bor(band(bits, 0x007FFFFF), vi(0x3F800000))), vf(1.0f));
    return v_add_ps(e, v_mul_ps(t, v_sub_ps(vf(1.3465f), v_mul_ps(t, vf(0.3465f)))));
}

// The level of detail per 2x2 quad. With U, V, Q the planes of u, v and 1
// over w, d(U / Q)/dx = (dU/dx Q - U dQ/dx) / Q^2, whose numerator is linear
// in the quad centre's y alone (the x terms cancel), and d/dy's in its x
// alone: so the x derivatives are the same along a row of quads, and the y
// ones cost two products a quad.
struct Lod {
    float cUx, kUx, cVx, kVx;  // numerators of d/dx: c + k qy
    VF cUy, kUy, cVy, kVy;     // of d/dy: c + k qx
    float q0, qdy;
    VF qdx, bias;
    VF levelScale;    // 2^f of the nearest level (see levelAt)
    VI levelOffset;   // n - 32, the 32 for the planes' 1/65536 texel

    Lod(const Tri& t, bool mip) {
        if (!mip)
            return;
        levelScale = vf(t.levelScale), levelOffset = vi(t.levelOffset - 32);
        const float Q0 = t.a0[A_RHW], Qx = t.dx[A_RHW], Qy = t.dy[A_RHW];
        const float U0 = t.a0[A_U], Ux = t.dx[A_U], Uy = t.dy[A_U];
        const float V0 = t.a0[A_V], Vx = t.dx[A_V], Vy = t.dy[A_V];
        cUx = Ux * Q0 - U0 * Qx, kUx = Ux * Qy - Uy * Qx;
        cVx = Vx * Q0 - V0 * Qx, kVx = Vx * Qy - Vy * Qx;
        cUy = vf(Uy * Q0 - U0 * Qy), kUy = vf(Uy * Qx - Ux * Qy);
        cVy = vf(Vy * Q0 - V0 * Qy), kVy = vf(Vy * Qx - Vx * Qy);
        q0 = Q0, qdy = Qy, qdx = vf(Qx), bias = vf(t.lodBias);
    }
};

// What a row of quads shares: Q at x = the planes' origin, and the squared
// length of the x derivative's numerator.
struct LodRow {
    VF q, rx;
    LodRow(const Lod& l, bool mip, float qy) {
        if (!mip)
            return;
        const float dux = l.cUx + l.kUx * qy, dvx = l.cVx + l.kVx * qy;
        q = vf(l.q0 + l.qdy * qy);
        rx = vf(dux * dux + dvx * dvx);
    }
};

// The level of detail of the lanes' pixels in 1/256 level (floor), from the
// centres of their quads (qx, relative to the planes' origin), so that the
// four pixels of a quad share it wherever a span starts:
// log2 of the longer derivative in level-0 texels, plus the bias.
inline VI lodAt(const Lod& l, const LodRow& row, VF qx) {
    // Q at the centre, kept to where Q^4 is a float (NaN to the low end).
    const VF q = v_min_ps(v_max_ps(v_add_ps(row.q, v_mul_ps(l.qdx, qx)), vf(5.9604645e-8f)), vf(16777216.0f));
    const VF duy = v_add_ps(l.cUy, v_mul_ps(l.kUy, qx)), dvy = v_add_ps(l.cVy, v_mul_ps(l.kVy, qx));
    const VF ry = v_add_ps(v_mul_ps(duy, duy), v_mul_ps(dvy, dvy));
    const VF rr = v_max_ps(ry, row.rx);  // NaN in ry: rx
    // rho^2 in texels^2 (the planes are in 1/65536 texel), kept to 2^-64 .. 2^64.
    const VF q2 = v_mul_ps(q, q);
    VF rho2 = v_div_ps(v_mul_ps(rr, vf(2.3283064e-10f)), v_mul_ps(q2, q2));
    rho2 = v_min_ps(v_max_ps(rho2, vf(5.421011e-20f)), vf(1.8446744e19f));
    const VF lambda = v_add_ps(v_mul_ps(log2Approx(rho2), vf(0.5f)), l.bias);
    return v_sub_epi32(v_cvttps_epi32(v_mul_ps(v_add_ps(lambda, vf(64.0f)), vf(256.0f))), vi(64 * 256));
}

inline VI clampLevel(VI l, VI maxLevel) {
    l = v_andnot_si128(v_srai_epi32(l, 31), l);
    const VI over = v_cmpgt_epi32(l, maxLevel);
    return bor(v_and_si128(over, maxLevel), v_andnot_si128(over, l));
}

// The nearest level of the lanes' quads, from the same derivatives as
// lodAt's: floor(lambda + 1/2) for lambda = log2(rho^2) / 2 + bias, which
// with 2 bias + 1 = n + f (n whole, 0 <= f < 1) is
// (floor(log2(rho^2 2^f)) + n) >> 1. rho^2 2^f = rr 2^f 2^-32 / Q^4, and
// floor(log2) of a quotient of positive floats is the difference of their
// exponents, less one where the numerator's mantissa is the smaller: exact,
// with no division. Clamped to the texture's levels.
inline VI levelAt(const Lod& l, const LodRow& row, VF qx, VI maxLevel) {
    const VF q = v_min_ps(v_max_ps(v_add_ps(row.q, v_mul_ps(l.qdx, qx)), vf(5.9604645e-8f)), vf(16777216.0f));
    const VF duy = v_add_ps(l.cUy, v_mul_ps(l.kUy, qx)), dvy = v_add_ps(l.cVy, v_mul_ps(l.kVy, qx));
    const VF ry = v_add_ps(v_mul_ps(duy, duy), v_mul_ps(dvy, dvy));
    const VI num = v_castps_si128(v_mul_ps(v_max_ps(ry, row.rx), l.levelScale));  // NaN in ry: rx
    const VF q2 = v_mul_ps(q, q);
    const VI den = v_castps_si128(v_mul_ps(q2, q2));
    const VI borrow = v_cmpgt_epi32(band(den, 0x007FFFFF), band(num, 0x007FFFFF));
    const VI e = v_add_epi32(v_sub_epi32(srl(num, 23), srl(den, 23)), borrow);
    return clampLevel(v_srai_epi32(v_add_epi32(e, l.levelOffset), 1), maxLevel);
}

// The level of detail (Nearest: the nearest level) of the quads at even
// columns xq on the quad row of `row`, x0 the planes' origin.
template <bool Nearest>
__attribute__((always_inline)) inline VI quadLodAt(const Lod& l, const LodRow& row, float x0, VI xq, VI maxLevel) {
    const VF qx = v_add_ps(v_sub_ps(v_cvtepi32_ps(xq), vf(x0)), vf(0.5f));
    if constexpr (Nearest)
        return levelAt(l, row, qx, maxLevel);
    else
        return lodAt(l, row, qx);
}

// The levels of detail of the quads of pixels [a, b) (a even) on the quad
// row of `row`, as quadLodAt's, each kept for both pixels of its quad from
// out[0] on, in whole groups of 2 kLanes pixels. With Nearest, returns the
// level that every quad reaching pixels before liveEnd takes, when they all
// take one (else -1).
// Out of line, so that the row loops keep their registers.
template <bool Nearest>
__attribute__((noinline)) int32_t quadLods(const Lod& l, const LodRow& row, float x0, int64_t a, int64_t b,
                                           int64_t liveEnd, VI maxLevel, int32_t* out) {
    const VI quadIndex = sll(v_laneIndex(), 1);
    VI differ = v_setzero_si128(), first = v_setzero_si128();
    for (int64_t q = a; q < b; q += 2 * kLanes) {
        const VI quadX = v_add_epi32(vi(int32_t(q)), quadIndex);
        const VI lod = quadLodAt<Nearest>(l, row, x0, quadX, maxLevel);
        if (Nearest) {
            if (q == a)
                first = v_broadcastFirst(lod);
            const VI same = v_cmpeq_epi32(lod, first), counted = v_cmpgt_epi32(vi(int32_t(liveEnd)), quadX);
            differ = bor(differ, v_andnot_si128(same, counted));
        }
        int32_t* const at = out + (q - a);
        v_storeInts(at, v_dupLow(lod));
        v_storeInts(at + kLanes, v_dupHigh(lod));
    }
    return Nearest && v_none(differ) ? v_first(first) : -1;
}

// End of the pixels that the groups of kLanes drawing pixels [a, b) cover.
inline int64_t groupsEnd(int64_t a, int64_t b) { return a + (b - a + kLanes - 1) / kLanes * kLanes; }

// A row's planes at kLanes pixels: upper and lower halves of a group on a
// pair of rows, or the same value in all lanes on a row alone.
struct RowVals {
    VF q0, u0, v0;
    VF c0[8];
};

template <int Tex, int Fmt, int Mip, bool Wrap, bool Blend, bool SpecFog, bool ZTest>
void drawRows(const Tri& t, Edge& leftEdge, Edge& rightEdge, int32_t from, int32_t to, int32_t rowEnd, int32_t cx0,
              int32_t cx1) {
    // What stays the same on every row, in locals: the rows' vector stores
    // may alias anything, so fields of the triangle would be loaded again.
    const VI zBias = vi(t.zPassBias);
    const bool zWrite = t.zWrite;
    const VI laneIndex = v_laneIndex();
    const VI laneColumn = v_laneColumn();
    const VI zero = v_setzero_si128();
    const VF qd = vf(t.dx[A_RHW]), ud = vf(t.dx[A_U]), vd = vf(t.dx[A_V]);
    const bool needAlpha = Blend || t.alphaTest;
    const bool colorKey = t.colorKey, alphaTest = t.alphaTest;
    const int clipX1 = t.clipX1;
    const TexView tv(t);
    [[maybe_unused]] const int32_t modeU = Wrap ? int32_t(HR_ADDRESS_WRAP) : t.addressU;
    [[maybe_unused]] const int32_t modeV = Wrap ? int32_t(HR_ADDRESS_WRAP) : t.addressV;
    const bool texSmall = t.texSmall;
    const bool specular = t.specular, fog = t.fog;
    const VI fogR = vi(t.fogR), fogG = vi(t.fogG), fogB = vi(t.fogB);
    constexpr int kPlanes = SpecFog ? A_COUNT : 8;
    VF cd[8];
    for (int k = 0; k < (SpecFog ? 8 : 4); ++k)
        cd[k] = vf(t.dx[A_DB + k]);
    uint8_t* const colorBase = t.color;
    uint8_t* const depthBase = t.depth;
    const int32_t colorPitch = t.colorPitch, depthPitch = t.depthPitch;
    const double x0 = t.x0, y0 = t.y0;
    const int64_t zPlane = t.zPlane, zPlaneDx = t.zPlaneDx, zPlaneDy = t.zPlaneDy;
    const int32_t zOx = t.zOx, zOy = t.zOy;
    const int32_t dzFix = t.dzFix;
    const MipView mv(t, Mip != HR_MIP_NONE);
    const VI maxLevel = vi(t.maxLevel);
    const bool perQuad = Mip != HR_MIP_NONE && t.wholeLevel < 0;
    const Lod lodPlanes(t, perQuad);
    // Pixels of one level: fetched as fetchMip does when a group's lanes
    // share the level. A triangle of one level, or a row of quads whose
    // nearest levels are all the same (view null: chosen per quad).
    struct OneLevel {
        const TexView* view;
        VF scale;  // 2^-level
    };
    const auto oneLevel = [&](int32_t level) {
        const VF scale = v_castsi128_ps(vi((127 - (level > 0 ? level : 0)) << 23));
        return OneLevel{level >= 0 ? &mv.level(level) : nullptr, scale};
    };
    const OneLevel whole = oneLevel(Mip != HR_MIP_NONE && !perQuad ? t.wholeLevel : -1);

    // The levels of detail of a row of quads, worked out once for both of
    // its pixel rows, kLanes quads at a time, and kept for each pixel:
    // pixel x's at quadLod[x - lodBase], for x in [lodBase, lodEnd) on the
    // quad row lodRowPair. Rows wider than the buffer take them per group.
    // With nearest levels, lodLevel is the level that all the kept quads
    // reaching pixels of the rows take, if they all take one (else -1).
    alignas(32) int32_t quadLod[kLodSpan + 4 * kLanes];
    int32_t lodBase = 0, lodEnd = 0, lodRowPair = INT32_MIN, lodLevel = -1;
    const bool shortcuts = t.shortcuts;
    const auto keepLods = [&](int32_t y, int64_t a, int64_t b, int64_t liveEnd) {
        const LodRow lr(lodPlanes, true, float(y & ~1) - float(y0) + 0.5f);
        lodLevel = quadLods<Mip == HR_MIP_NEAREST>(lodPlanes, lr, float(x0), a, b, liveEnd, maxLevel, quadLod);
        lodBase = int32_t(a);
        lodEnd = int32_t(a + ((b - a + 2 * kLanes - 1) / (2 * kLanes)) * 2 * kLanes);
        lodRowPair = y >> 1;
    };
    // How the pixels of a row take their levels: as one level where the
    // row's quads' levels are kept (lodCached) and all take it (nearest
    // levels), else as whole says.
    const auto keptLevel = [&](bool lodCached) __attribute__((always_inline)) {
        return Mip == HR_MIP_NEAREST && lodCached && lodLevel >= 0 ? oneLevel(lodLevel) : whole;
    };

    // The planes at row y, a0 + dy (y - y0), all at once.
    const auto planesAt = [&](int32_t y, float* out) { v_rowPlanes(t.a0, t.dy, float(y) - float(y0), out, kPlanes); };
    // Depth in 17.15 stepped from the left end xl of a row's whole span
    // [xl, xr), by the triangle's step unless that would leave the range at
    // the right end.
    struct DepthStart {
        int32_t zs, dz;
    };
    const auto depthStart = [&](int32_t y, int xl, int xr) __attribute__((always_inline)) {
        int32_t zs = 0, dz = 0;
        if constexpr (ZTest) {
            // Exact: the plane in 1/2^24 unit, rounded to 17.15 at the half.
            const int64_t zRow = zPlane + zPlaneDy * int64_t(y - zOy);
            const auto zFix = [&](int32_t x) {
                const int64_t z = ((zRow + zPlaneDx * int64_t(x - zOx)) >> 9) + 16384;
                return int32_t(z > kZMax ? kZMax : z > 0 ? z : 0);
            };
            zs = zFix(xl);
            dz = dzFix;
            const int64_t zEnd = zs + int64_t(dz) * (xr - 1 - xl);
            if (zEnd < 0 || zEnd > kZMax) {
                const int32_t ze = zFix(xr - 1);
                dz = (ze - zs) / (xr - 1 - xl);
            }
        }
        return DepthStart{zs, dz};
    };
    // The depth at column x of a row whose depth starts at xl.
    const auto depthAt = [](int32_t zs, int32_t dz, int xl, int64_t x) {
        return int32_t(uint32_t(int64_t(zs) + (x - xl) * int64_t(dz)));
    };

    // A group of kLanes pixels. On a pair of rows (pairTag std::true_type)
    // the colour and z pixels of its lanes [0, kHalf) are at c0p and z0p,
    // the rest's at c1p and z1p; on a row alone all are at c0p and z0p. fx
    // holds their columns relative to the planes' origin, z4 their depths,
    // live the lanes to draw; lodOf() gives their levels of detail (with
    // nearest levels, the levels), unless all take the level of one.
    const auto shade = [&](const RowVals& rv, VF fx, VI z4, VI live, uint16_t* c0p, uint16_t* c1p, uint16_t* z0p,
                           uint16_t* z1p, const OneLevel& one, const auto& lodOf, auto pairTag)
                           __attribute__((always_inline)) {
        constexpr bool pair = std::decay_t<decltype(pairTag)>::value;
        const auto load = [](const uint16_t* p0, const uint16_t* p1) {
            if constexpr (pair)
                return v_loadPixels2(p0, p1);
            else
                return v_loadPixels(p0);
        };
        const auto store = [](uint16_t* p0, uint16_t* p1, VI v) {
            if constexpr (pair)
                v_storePixels2(p0, p1, v);
            else
                v_storePixels(p0, v);
        };
        // Colour channels, rounded (the planes hold the 0.5). Inside the
        // triangle they lie in range but for float rounding far below one;
        // only absurd vertices can take a lane out of it, which gives a
        // wrong colour in that pixel and nothing worse.
        const auto channel = [&](int k, VF w) {
            return v_cvttps_epi32(v_mul_ps(v_add_ps(rv.c0[k - A_DB], v_mul_ps(cd[k - A_DB], fx)), w));
        };
        VI zNew = zero, zOld = zero;
        if constexpr (ZTest) {
            zNew = srl(z4, 15);
            zOld = load(z0p, z1p);
            live = v_and_si128(live, v_cmpgt_epi32(v_add_epi32(zOld, zBias), zNew));
            if (v_none(live))
                return;
        }

        const VF w = v_div_ps(vf(1.0f), v_add_ps(rv.q0, v_mul_ps(qd, fx)));

        VI r, g, b, a = zero;
        const VI db = channel(A_DB, w), dg = channel(A_DB + 1, w), dr = channel(A_DB + 2, w);
        const VI da = needAlpha ? channel(A_DB + 3, w) : zero;
        if constexpr (Tex == 0) {
            r = dr, g = dg, b = db, a = da;
        } else {
            const VF pu = v_add_ps(rv.u0, v_mul_ps(ud, fx));
            const VF pv = v_add_ps(rv.v0, v_mul_ps(vd, fx));
            VI tr, tg, tbl, ta, keyed;
            if constexpr (Mip == HR_MIP_NONE) {
                const VI u = texFix(v_mul_ps(pu, w), modeU, texSmall);
                const VI v = texFix(v_mul_ps(pv, w), modeV, texSmall);
                fetch4<Tex, Fmt, Wrap>(tv, u, v, colorKey, tr, tg, tbl, ta, keyed);
            } else if (one.view) {
                const VI u = v_sub_epi32(texFix(v_mul_ps(v_mul_ps(pu, w), one.scale), modeU, texSmall), mv.bias);
                const VI v = v_sub_epi32(texFix(v_mul_ps(v_mul_ps(pv, w), one.scale), modeV, texSmall), mv.bias);
                fetch4<Tex, Fmt, Wrap>(*one.view, u, v, colorKey, tr, tg, tbl, ta, keyed);
            } else {
                const VI lod = lodOf();
                const VF cu = v_mul_ps(pu, w), cv = v_mul_ps(pv, w);
                if constexpr (Mip == HR_MIP_NEAREST) {
                    fetchMip<Tex, Fmt, Wrap>(mv, cu, cv, lod, colorKey, tr, tg, tbl, ta, keyed);
                } else {
                    // Two levels mixed by the fraction; none past the
                    // last level or when magnified.
                    const VI whole = v_srai_epi32(lod, 8);
                    const VI level = clampLevel(whole, maxLevel);
                    const VI mixed = v_andnot_si128(v_srai_epi32(lod, 31), v_cmpgt_epi32(maxLevel, whole));
                    const VI f = v_and_si128(band(lod, 255), mixed);
                    fetchMip<Tex, Fmt, Wrap>(mv, cu, cv, level, colorKey, tr, tg, tbl, ta, keyed);
                    if (!v_all(v_cmpeq_epi32(v_and_si128(f, live), zero))) {
                        VI r1, g1, b1, a1, k1;
                        const VI next = clampLevel(v_add_epi32(level, vi(1)), maxLevel);
                        fetchMip<Tex, Fmt, Wrap>(mv, cu, cv, next, colorKey, r1, g1, b1, a1, k1);
                        const VI wf = bor(v_sub_epi32(vi(256), f), sll(f, 16));
                        const auto mix = [&](VI c0, VI c1) { return srl(mul(bor(c0, sll(c1, 16)), wf), 8); };
                        tr = mix(tr, r1), tg = mix(tg, g1), tbl = mix(tbl, b1), ta = mix(ta, a1);
                        const VI far = v_cmpgt_epi32(f, vi(127));
                        keyed = bor(v_and_si128(far, k1), v_andnot_si128(far, keyed));
                    }
                }
            }
            if (colorKey)
                live = v_andnot_si128(keyed, live);
            r = srl(mul(tr, dr), 8);
            g = srl(mul(tg, dg), 8);
            b = srl(mul(tbl, db), 8);
            if (needAlpha)
                a = srl(mul(ta, da), 8);
        }
        if (alphaTest)
            live = v_andnot_si128(v_cmpeq_epi32(a, zero), live);
        if constexpr (SpecFog) {
            if (specular) {
                const VI c255 = vi(255);
                r = v_min_epi16(v_add_epi32(r, channel(A_SB + 2, w)), c255);
                g = v_min_epi16(v_add_epi32(g, channel(A_SB + 1, w)), c255);
                b = v_min_epi16(v_add_epi32(b, channel(A_SB, w)), c255);
            }
            if (fog) {
                const VI f = channel(A_SB + 3, w), nf = v_sub_epi32(vi(256), f);
                r = srl(v_add_epi32(mul(r, f), mul(fogR, nf)), 8);
                g = srl(v_add_epi32(mul(g, f), mul(fogG, nf)), 8);
                b = srl(v_add_epi32(mul(b, f), mul(fogB, nf)), 8);
            }
        }
        const VI old = load(c0p, c1p);
        if constexpr (Blend) {
            VI or_, og, ob, oa;
            decode4<HR_TEXTURE_565>(old, or_, og, ob, oa);
            const VI wa = v_add_epi32(a, srl(a, 7)), nw = v_sub_epi32(vi(256), wa);
            r = srl(v_add_epi32(mul(r, wa), mul(or_, nw)), 8);
            g = srl(v_add_epi32(mul(g, wa), mul(og, nw)), 8);
            b = srl(v_add_epi32(mul(b, wa), mul(ob, nw)), 8);
        }
        const VI out = bor(bor(sll(srl(r, 3), 11), sll(srl(g, 2), 5)), srl(b, 3));
        store(c0p, c1p, bor(v_and_si128(live, out), v_andnot_si128(live, old)));
        if constexpr (ZTest) {
            if (zWrite)
                store(z0p, z1p, bor(v_and_si128(live, zNew), v_andnot_si128(live, zOld)));
        }
    };

    // A row alone, kLanes pixels a group; l and r its edges (the next row's
    // one step on).
    const auto drawRow = [&](int32_t y, const Edge& l, const Edge& r) __attribute__((always_inline)) {
        const int64_t xl64 = edgeX(l), xr64 = edgeX(r);
        const int64_t xa64 = xl64 > cx0 ? xl64 : int64_t(cx0), xb64 = xr64 < cx1 ? xr64 : int64_t(cx1);
        if (xa64 >= xb64)
            return;
        bool lodCached = false;
        if constexpr (Mip != HR_MIP_NONE) {
            if (perQuad && shortcuts) {
                const int32_t pair = y >> 1;
                if (pair == lodRowPair && xa64 >= lodBase && groupsEnd(xa64, xb64) <= lodEnd) {
                    lodCached = true;
                } else {
                    // This row's span and, on the first row of a quad row,
                    // the next one's.
                    // (The pixels its groups read, the last group's lanes
                    // past the span too.)
                    int64_t a = xa64, b = groupsEnd(xa64, xb64), liveEnd = xb64;
                    if (!(y & 1) && y + 1 < to) {
                        Edge l2 = l, r2 = r;
                        edgeStep(l2);
                        edgeStep(r2);
                        const int64_t xl2 = edgeX(l2), xr2 = edgeX(r2);
                        const int64_t a2 = xl2 > cx0 ? xl2 : int64_t(cx0), b2 = xr2 < cx1 ? xr2 : int64_t(cx1);
                        if (a2 < b2) {
                            const int64_t e2 = groupsEnd(a2, b2);
                            a = a2 < a ? a2 : a;
                            b = e2 > b ? e2 : b;
                            liveEnd = b2 > liveEnd ? b2 : liveEnd;
                        }
                    }
                    a &= ~int64_t(1);
                    if (b - a <= kLodSpan) {
                        keepLods(y, a, b, liveEnd);
                        lodCached = true;
                    }
                }
            }
        }
        // The pixels two rows down are likely near these: fetch them into
        // the cache while this row is drawn.
        if (y + 2 < rowEnd)
            prefetchPixels(t, y + 2, xa64, xb64);
        const int xl = int(xl64), xr = int(xr64), xa = int(xa64), xb = int(xb64);

        uint16_t* const cp = reinterpret_cast<uint16_t*>(colorBase + ptrdiff_t(y) * colorPitch);
        uint16_t* const zp = ZTest ? reinterpret_cast<uint16_t*>(depthBase + ptrdiff_t(y) * depthPitch) : nullptr;

        alignas(32) float rowPlanes[A_COUNT];
        planesAt(y, rowPlanes);
        RowVals rv;
        rv.q0 = vf(rowPlanes[A_RHW]), rv.u0 = vf(rowPlanes[A_U]), rv.v0 = vf(rowPlanes[A_V]);
        for (int k = 0; k < (SpecFog ? 8 : 4); ++k)
            rv.c0[k] = vf(rowPlanes[A_DB + k]);
        const auto [zs, dz] = depthStart(y, xl, xr);
        const uint32_t udz = uint32_t(dz);
        // Centre of the row's 2x2 quads, for the level of detail (not needed
        // when the row's levels are kept).
        const LodRow lodRow(lodPlanes, perQuad && !lodCached, float(y & ~1) - float(y0) + 0.5f);
        const OneLevel one = keptLevel(lodCached);

        // Pixel positions and depths step by kLanes exactly, so they are the
        // same as computed for each pixel alone.
        VF fx = v_add_ps(vf(float(xa) - float(x0)), v_cvtepi32_ps(laneIndex));
        VI z4 = v_add_epi32(vi(depthAt(zs, dz, xl, xa)), v_steps(udz));
        const VI z4Step = vi(int32_t(uint32_t(kLanes) * udz));
        for (int x = xa; x < xb; x += kLanes, fx = v_add_ps(fx, vf(float(kLanes))), z4 = v_add_epi32(z4, z4Step)) {
            const int n = xb - x < kLanes ? xb - x : kLanes;
            const VI live = v_cmpgt_epi32(vi(n), laneIndex);
            alignas(32) uint16_t cTmp[kLanes], zTmp[kLanes];
            uint16_t* cq = cp + x;
            uint16_t* zq = ZTest ? zp + x : nullptr;
            // A group reaching past the clip rectangle's right edge goes through
            // a copy; any other is read and written whole, its pixels past the
            // span written back unchanged (they are inside the clip rectangle,
            // so no other tile draws them).
            const bool copied = x + kLanes > clipX1;
            if (copied) {
                for (int i = 0; i < kLanes; ++i)
                    cTmp[i] = zTmp[i] = 0;
                copyPixels(cTmp, cq, n);
                cq = cTmp;
                if constexpr (ZTest) {
                    copyPixels(zTmp, zq, n);
                    zq = zTmp;
                }
            }
            const auto lodOf = [&]() __attribute__((always_inline)) {
                if (lodCached)
                    return v_loadIntsUnaligned(quadLod + (x - lodBase));
                const VI xq = v_and_si128(v_add_epi32(vi(x), laneIndex), vi(~1));
                return quadLodAt<Mip == HR_MIP_NEAREST>(lodPlanes, lodRow, float(x0), xq, maxLevel);
            };
            shade(rv, fx, z4, live, cq, nullptr, zq, nullptr, one, lodOf, std::false_type());
            if (copied) {
                copyPixels(cp + x, cTmp, n);
                if constexpr (ZTest) {
                    if (zWrite)
                        copyPixels(zp + x, zTmp, n);
                }
            }
        }
    };

    // Rows y and y + 1 together (y even, quads taking their levels), kHalf
    // columns of both a group: what a row costs before its first pixel is
    // shared by two, and the four pixels of a quad lie in one group, so
    // that fewer groups take two levels. Their edges are at xl0, xr0 and xl1, xr1,
    // their spans [xa0, xb0) and [xa1, xb1) (neither empty).
    const auto drawPair = [&](int32_t y, int64_t xl0, int64_t xr0, int64_t xl1, int64_t xr1, int64_t xa0, int64_t xb0,
                              int64_t xa1, int64_t xb1) __attribute__((always_inline)) {
        // Groups from an even column, so that each quad lies in one group.
        const int64_t gx = (xa0 < xa1 ? xa0 : xa1) & ~int64_t(1);
        const int64_t spanEnd = xb0 > xb1 ? xb0 : xb1;
        const int64_t gEnd = gx + ((spanEnd - gx + kHalf - 1) & ~int64_t(kHalf - 1));
        bool lodCached = false;
        if constexpr (Mip != HR_MIP_NONE) {
            if (gEnd - gx <= kLodSpan) {
                keepLods(y, gx, gEnd, spanEnd);
                lodCached = true;
            }
        }
        if (y + 3 < rowEnd) {
            prefetchPixels(t, y + 2, xa0, xb0);
            prefetchPixels(t, y + 3, xa1, xb1);
        }

        uint16_t* const cp0 = reinterpret_cast<uint16_t*>(colorBase + ptrdiff_t(y) * colorPitch);
        uint16_t* const cp1 = reinterpret_cast<uint16_t*>(colorBase + ptrdiff_t(y + 1) * colorPitch);
        uint16_t* const zp0 = ZTest ? reinterpret_cast<uint16_t*>(depthBase + ptrdiff_t(y) * depthPitch) : nullptr;
        uint16_t* const zp1 = ZTest ? reinterpret_cast<uint16_t*>(depthBase + ptrdiff_t(y + 1) * depthPitch) : nullptr;

        alignas(32) float p0[A_COUNT], p1[A_COUNT];
        planesAt(y, p0);
        planesAt(y + 1, p1);
        RowVals rv;
        rv.q0 = v_halves(p0[A_RHW], p1[A_RHW]), rv.u0 = v_halves(p0[A_U], p1[A_U]);
        rv.v0 = v_halves(p0[A_V], p1[A_V]);
        for (int k = 0; k < (SpecFog ? 8 : 4); ++k)
            rv.c0[k] = v_halves(p0[A_DB + k], p1[A_DB + k]);
        const auto [zs0, dz0] = depthStart(y, int(xl0), int(xr0));
        const auto [zs1, dz1] = depthStart(y + 1, int(xl1), int(xr1));
        const LodRow lodRow(lodPlanes, !lodCached, float(y) - float(y0) + 0.5f);
        const OneLevel one = keptLevel(lodCached);

        const VI spanA = v_halvesInt(int32_t(xa0), int32_t(xa1)), spanB = v_halvesInt(int32_t(xb0), int32_t(xb1));
        VF fx = v_add_ps(vf(float(gx) - float(x0)), v_cvtepi32_ps(laneColumn));
        VI z4 = v_add_epi32(v_halvesInt(depthAt(zs0, dz0, int(xl0), gx), depthAt(zs1, dz1, int(xl1), gx)),
                            v_stepsInHalves(uint32_t(dz0), uint32_t(dz1)));
        const VI z4Step =
            v_halvesInt(int32_t(uint32_t(kHalf) * uint32_t(dz0)), int32_t(uint32_t(kHalf) * uint32_t(dz1)));
        for (int x = int(gx); x < gEnd; x += kHalf, fx = v_add_ps(fx, vf(float(kHalf))), z4 = v_add_epi32(z4, z4Step)) {
            const VI column = v_add_epi32(vi(x), laneColumn);
            const VI live = v_andnot_si128(v_cmpgt_epi32(spanA, column), v_cmpgt_epi32(spanB, column));
            uint16_t *c0q = cp0 + x, *c1q = cp1 + x;
            uint16_t *z0q = ZTest ? zp0 + x : nullptr, *z1q = ZTest ? zp1 + x : nullptr;
            // A group reaching out of the clip rectangle goes through a copy
            // of its pixels inside it, [lo, hi) of each half; any other is
            // read and written whole, as a row alone's.
            alignas(32) uint16_t cTmp[kLanes], zTmp[kLanes];
            const bool copied = x < cx0 || x + kHalf > clipX1;
            const int lo = x < cx0 ? cx0 - x : 0, hi = x + kHalf > clipX1 ? clipX1 - x : kHalf;
            if (copied) {
                for (int i = 0; i < kLanes; ++i)
                    cTmp[i] = zTmp[i] = 0;
                copyPixels(cTmp + lo, c0q + lo, hi - lo);
                copyPixels(cTmp + kHalf + lo, c1q + lo, hi - lo);
                if constexpr (ZTest) {
                    copyPixels(zTmp + lo, z0q + lo, hi - lo);
                    copyPixels(zTmp + kHalf + lo, z1q + lo, hi - lo);
                }
                c0q = cTmp, c1q = cTmp + kHalf;
                if constexpr (ZTest)
                    z0q = zTmp, z1q = zTmp + kHalf;
            }
            const auto lodOf = [&]() __attribute__((always_inline)) {
                if (lodCached)
                    return v_loadIntsTwice(quadLod + (x - lodBase));
                const VI xq = v_and_si128(column, vi(~1));
                return quadLodAt<Mip == HR_MIP_NEAREST>(lodPlanes, lodRow, float(x0), xq, maxLevel);
            };
            shade(rv, fx, z4, live, c0q, c1q, z0q, z1q, one, lodOf, std::true_type());
            if (copied) {
                copyPixels(cp0 + x + lo, cTmp + lo, hi - lo);
                copyPixels(cp1 + x + lo, cTmp + kHalf + lo, hi - lo);
                if constexpr (ZTest) {
                    if (zWrite) {
                        copyPixels(zp0 + x + lo, zTmp + lo, hi - lo);
                        copyPixels(zp1 + x + lo, zTmp + kHalf + lo, hi - lo);
                    }
                }
            }
        }
    };

    // Rows in pairs from an even row (a row of quads) where both lie in
    // [from, to) and neither is empty; the others one at a time.
    Edge l = leftEdge, r = rightEdge;
    int32_t y = from;
    while (y < to) {
        if (kRowPairs && shortcuts && perQuad && y + 1 < to && !(y & 1)) {
            Edge l1 = l, r1 = r;
            edgeStep(l1);
            edgeStep(r1);
            const int64_t xl0 = edgeX(l), xr0 = edgeX(r), xl1 = edgeX(l1), xr1 = edgeX(r1);
            const int64_t xa0 = xl0 > cx0 ? xl0 : int64_t(cx0), xb0 = xr0 < cx1 ? xr0 : int64_t(cx1);
            const int64_t xa1 = xl1 > cx0 ? xl1 : int64_t(cx0), xb1 = xr1 < cx1 ? xr1 : int64_t(cx1);
            if (xa0 < xb0 && xa1 < xb1) {
                drawPair(y, xl0, xr0, xl1, xr1, xa0, xb0, xa1, xb1);
                l = l1, r = r1;
                edgeStep(l);
                edgeStep(r);
                y += 2;
                continue;
            }
        }
        drawRow(y, l, r);
        edgeStep(l);
        edgeStep(r);
        ++y;
    }
    leftEdge = l;
    rightEdge = r;
}

// Table of the loops.
template <int Tex, int Fmt, int Mip, bool Wrap, bool Blend, bool SpecFog>
RowFn pickZ(bool zTest) {
    return zTest ? &drawRows<Tex, Fmt, Mip, Wrap, Blend, SpecFog, true>
                 : &drawRows<Tex, Fmt, Mip, Wrap, Blend, SpecFog, false>;
}

template <int Tex, int Fmt, int Mip, bool Wrap>
RowFn pick(bool blend, bool specFog, bool zTest) {
    if (blend)
        return specFog ? pickZ<Tex, Fmt, Mip, Wrap, true, true>(zTest) : pickZ<Tex, Fmt, Mip, Wrap, true, false>(zTest);
    return specFog ? pickZ<Tex, Fmt, Mip, Wrap, false, true>(zTest) : pickZ<Tex, Fmt, Mip, Wrap, false, false>(zTest);
}

// Loops for wrapping on both axes, and for any addressing at run time.
template <int Tex, int Fmt>
RowFn pickWrap(int mip, bool wrap, bool blend, bool specFog, bool zTest) {
    if (mip == HR_MIP_NEAREST)
        return wrap ? pick<Tex, Fmt, HR_MIP_NEAREST, true>(blend, specFog, zTest)
                    : pick<Tex, Fmt, HR_MIP_NEAREST, false>(blend, specFog, zTest);
    if (mip == HR_MIP_LINEAR)
        return wrap ? pick<Tex, Fmt, HR_MIP_LINEAR, true>(blend, specFog, zTest)
                    : pick<Tex, Fmt, HR_MIP_LINEAR, false>(blend, specFog, zTest);
    return wrap ? pick<Tex, Fmt, HR_MIP_NONE, true>(blend, specFog, zTest)
                : pick<Tex, Fmt, HR_MIP_NONE, false>(blend, specFog, zTest);
}

template <int Tex>
RowFn pickFormat(int format, int mip, bool wrap, bool blend, bool specFog, bool zTest) {
    switch (format) {
    case HR_TEXTURE_1555:
        return pickWrap<Tex, HR_TEXTURE_1555>(mip, wrap, blend, specFog, zTest);
    case HR_TEXTURE_4444:
        return pickWrap<Tex, HR_TEXTURE_4444>(mip, wrap, blend, specFog, zTest);
    default:
        return pickWrap<Tex, HR_TEXTURE_565>(mip, wrap, blend, specFog, zTest);
    }
}

RowFn selectRowImpl(int tex, int format, int mip, bool wrapBoth, bool blend, bool specFog, bool zTest) {
    if (tex == 1)
        return pickFormat<1>(format, mip, wrapBoth, blend, specFog, zTest);
    if (tex == 2)
        return pickFormat<2>(format, mip, wrapBoth, blend, specFog, zTest);
    return pick<0, HR_TEXTURE_565, HR_MIP_NONE, true>(blend, specFog, zTest);
}
