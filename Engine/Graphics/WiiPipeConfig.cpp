/*
 * Turns material flag bits into a Wii graphics pipe set-up: texture coordinate generators, TEV
 * stages and the colour channel count. InitTexCoords and InitShader choose small recipe numbers
 * that index the constant tables below, and the Apply methods walk those numbers and issue the GX
 * calls. A stage names a texture role, not a coordinate slot; texMapping, filled by InitTexCoords,
 * joins the two in ApplyTevOrder. bumpMapStage, set by InitShader, steers ApplyTexCoords,
 * ApplyShader and ResetIndirect, so InitShader has to run before them. Both Init methods need the
 * same flags and envCount, or the stages would ask for coordinates that were not generated.
 */
#include "Engine/Graphics/WiiPipeConfig.h"

#include "Platform/GX/GX.h"
#include "Platform/OS/OS.h"

namespace Graphics {

// ResetIndirect relies on the bumpMapStage left by the previous set-up, so a set-up built in
// another object would not know which stages this one had switched to indirect lookups.
WiiPipeConfig WiiPipeConfig::s_curConfig;

namespace {
// Shares a byte with the post-transform matrix number. The GX_PTTEXMTX values stay below 0x80, so
// Apply can split the two with 0x80 and 0x7F.
constexpr u8 kNorm = 0x80;  // normalise before the post-transform
// Shares a byte with the GX scale code in the operation table; ApplyShader masks it off before
// passing the scale on.
constexpr u8 kClamp = 0x80;
// In a constant selector it means that the selector is not set; in a stage's map field it means
// that the stage samples no texture.
constexpr u8 kNone = 255;
}  // namespace

// clang-format off
const WiiPipeTexCoord s_wiiPipeTexCoord[20] = {
    {GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, 0},                            // 0
    {GX_TG_MTX2x4, GX_TG_TEX1, GX_IDENTITY, 0},                            // 1
    {GX_TG_MTX2x4, GX_TG_TEX2, GX_IDENTITY, 0},                            // 2
    {GX_TG_MTX3x4, GX_TG_NRM, GX_TEXMTX0, kNorm | GX_PTTEXMTX3},           // 3
    {GX_TG_MTX3x4, GX_TG_BINRM, GX_TEXMTX0, kNorm | GX_PTTEXMTX7},         // 4
    {GX_TG_MTX3x4, GX_TG_TANGENT, GX_TEXMTX0, kNorm | GX_PTTEXMTX7},       // 5
    {GX_TG_MTX3x4, GX_TG_NRM, GX_TEXMTX0, kNorm | GX_PTTEXMTX4},           // 6
    {GX_TG_MTX3x4, GX_TG_BINRM, GX_TEXMTX0, kNorm | GX_PTTEXMTX8},         // 7
    {GX_TG_MTX3x4, GX_TG_TANGENT, GX_TEXMTX0, kNorm | GX_PTTEXMTX8},       // 8
    {GX_TG_MTX3x4, GX_TG_NRM, GX_TEXMTX0, kNorm | GX_PTTEXMTX5},           // 9
    {GX_TG_MTX3x4, GX_TG_NRM, GX_TEXMTX0, kNorm | GX_PTTEXMTX6},           // 10
    {GX_TG_MTX3x4, GX_TG_POS, GX_PNMTX0, 0},                               // 11
    {GX_TG_MTX3x4, GX_TG_POS, GX_PNMTX0, 0},                               // 12
    {GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, GX_PTTEXMTX0},                 // 13
    {GX_TG_MTX2x4, GX_TG_TEX1, GX_IDENTITY, GX_PTTEXMTX1},                 // 14
    {GX_TG_MTX2x4, GX_TG_TEX2, GX_IDENTITY, GX_PTTEXMTX2},                 // 15
    {GX_TG_MTX2x4, GX_TG_TEX1, GX_IDENTITY, kNorm | GX_PTTEXMTX6},         // 16
    {GX_TG_MTX2x4, GX_TG_TEX1, GX_IDENTITY, kNorm | GX_PTTEXMTX7},         // 17
    {GX_TG_MTX2x4, GX_TG_TEX1, GX_IDENTITY, kNorm | GX_PTTEXMTX8},         // 18
    {GX_TG_MTX2x4, GX_TG_TEX1, GX_IDENTITY, kNorm | GX_PTTEXMTX9},         // 19
};

// Operation, bias, scale with the clamp bit, and destination register, used by both colour and
// alpha. Neighbouring rows such as 0 and 1, 5 and 6 or 9 and 10 differ only in doubling the
// result, which is what the c and e offsets in InitShader select.
const WiiPipeOp s_wiiPipeOp[11] = {
    {GX_TEV_ADD, GX_TB_ZERO, kClamp | GX_CS_SCALE_1, GX_TEVPREV},  // 0
    {GX_TEV_ADD, GX_TB_ZERO, kClamp | GX_CS_SCALE_2, GX_TEVPREV},  // 1
    {GX_TEV_ADD, GX_TB_ZERO, kClamp | GX_CS_SCALE_1, GX_TEVREG0},  // 2
    {GX_TEV_SUB, GX_TB_ZERO, kClamp | GX_CS_SCALE_1, GX_TEVREG0},  // 3
    {GX_TEV_SUB, GX_TB_ZERO, kClamp | GX_CS_SCALE_4, GX_TEVREG0},  // 4
    {GX_TEV_ADD, GX_TB_ZERO, kClamp | GX_CS_SCALE_1, GX_TEVREG0},  // 5
    {GX_TEV_ADD, GX_TB_ZERO, kClamp | GX_CS_SCALE_2, GX_TEVREG0},  // 6
    {GX_TEV_ADD, GX_TB_ZERO, kClamp | GX_CS_SCALE_1, GX_TEVREG1},  // 7
    {GX_TEV_ADD, GX_TB_ZERO, kClamp | GX_CS_SCALE_2, GX_TEVREG1},  // 8
    {GX_TEV_ADD, GX_TB_ZERO, kClamp | GX_CS_SCALE_1, GX_TEVREG2},  // 9
    {GX_TEV_ADD, GX_TB_ZERO, kClamp | GX_CS_SCALE_2, GX_TEVREG2},  // 10
};

// Inputs a b c d, constant selection, and a row of the operation table. TEV computes d plus or
// minus ((1 - c) * a + c * b), so row 5 is texture alpha times raster alpha and row 12, whose
// operation subtracts, is KONST minus RASA.
const WiiPipeAlpha s_wiiPipeAlpha[19] = {
    {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, kNone, 0, {}},    // 0
    {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST, 0, 0, {}},       // 1
    {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA, kNone, 0, {}},    // 2
    {GX_CA_APREV, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA, kNone, 0, {}},   // 3
    {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV, kNone, 0, {}},   // 4
    {GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO, kNone, 0, {}},    // 5
    {GX_CA_ZERO, GX_CA_TEXA, GX_CA_APREV, GX_CA_ZERO, kNone, 0, {}},   // 6
    {GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_APREV, kNone, 0, {}},   // 7
    {GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_APREV, 28, 0, {}},     // 8
    {GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_ZERO, 29, 0, {}},      // 9
    {GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_RASA, 28, 0, {}},      // 10
    {GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_RASA, 29, 0, {}},      // 11
    {GX_CA_RASA, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST, 17, 3, {}},      // 12
    {GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO, kNone, 5, {}},    // 13
    {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST, 0, 5, {}},       // 14
    {GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO, kNone, 9, {}},    // 15
    {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST, 0, 9, {}},       // 16
    {GX_CA_A0, GX_CA_A1, GX_CA_TEXA, GX_CA_ZERO, kNone, 0, {}},        // 17
    {GX_CA_A0, GX_CA_A1, GX_CA_KONST, GX_CA_ZERO, 18, 0, {}},          // 18
};

// Inputs a b c d, constant-colour selection, role, map, swap table, colour
// channel, operation, alpha recipe.
const WiiPipeTevStage s_wiiPipeTevStage[122] = {
    {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC, 255, 0, 255, 0, 4, 0, 2, 0},  // 0
    {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC, 255, 0, 255, 0, 4, 1, 2, 0},  // 1
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO, 255, 0, 0, 0, 4, 0, 0, 0},  // 2
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO, 255, 0, 0, 0, 4, 1, 0, 0},  // 3
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO, 255, 0, 0, 0, 4, 0, 5, 0},  // 4
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO, 255, 0, 0, 0, 4, 1, 5, 0},  // 5
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO, 255, 0, 0, 0, 4, 5, 14, 0},  // 6
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO, 255, 0, 0, 0, 4, 6, 14, 0},  // 7
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO, 255, 0, 0, 0, 4, 5, 13, 0},  // 8
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO, 255, 0, 0, 0, 4, 6, 13, 0},  // 9
    {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C0, 255, 0, 1, 0, 4, 5, 13, 0},  // 10
    {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C0, 255, 0, 1, 0, 4, 5, 14, 0},  // 11
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO, 255, 0, 5, 0, 4, 9, 16, 0},  // 12
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO, 255, 0, 5, 0, 4, 10, 16, 0},  // 13
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO, 255, 0, 4, 0, 4, 9, 15, 0},  // 14
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO, 255, 0, 4, 0, 4, 10, 15, 0},  // 15
    {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C2, 255, 0, 5, 0, 4, 9, 15, 0},  // 16
    {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C2, 255, 0, 5, 0, 4, 9, 16, 0},  // 17
    {GX_CC_ZERO, GX_CC_ONE, GX_CC_RASC, GX_CC_ZERO, 255, 0, 0, 0, 4, 5, 0, 0},  // 18
    {GX_CC_ZERO, GX_CC_ONE, GX_CC_RASC, GX_CC_ZERO, 255, 0, 0, 0, 4, 6, 0, 0},  // 19
    {GX_CC_ZERO, GX_CC_ONE, GX_CC_RASC, GX_CC_ZERO, 255, 0, 5, 0, 4, 0, 2, 0},  // 20
    {GX_CC_ZERO, GX_CC_ONE, GX_CC_RASC, GX_CC_ZERO, 255, 0, 5, 0, 4, 1, 2, 0},  // 21
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_RASC, 12, 3, 7, 0, 4, 7, 9, 0},  // 22
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_RASC, 12, 3, 7, 0, 4, 0, 11, 0},  // 23
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_RASC, 12, 3, 7, 0, 4, 1, 11, 0},  // 24
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_RASC, 12, 1, 2, 0, 4, 7, 0, 0},  // 25
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_RASC, 12, 1, 2, 0, 4, 0, 2, 0},  // 26
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_RASC, 12, 1, 2, 0, 4, 1, 2, 0},  // 27
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_RASC, 12, 3, 7, 0, 5, 0, 9, 0},  // 28
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_RASC, 12, 3, 7, 0, 5, 1, 9, 0},  // 29
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_CPREV, GX_CC_RASC, 255, 1, 2, 0, 4, 7, 4, 0},  // 30
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_CPREV, GX_CC_RASC, 255, 1, 2, 0, 4, 0, 3, 0},  // 31
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_CPREV, GX_CC_RASC, 255, 1, 2, 0, 4, 1, 3, 0},  // 32
    {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_CPREV, 255, 1, 3, 0, 4, 0, 8, 0},  // 33
    {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, 255, 4, 7, 0, 4, 0, 0, 0},  // 34
    {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, 255, 5, 7, 0, 4, 0, 0, 0},  // 35
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_C1, GX_CC_ZERO, 255, 0, 0, 0, 4, 0, 4, 0},  // 36
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_C1, GX_CC_ZERO, 255, 0, 0, 0, 4, 1, 4, 0},  // 37
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_C1, GX_CC_ZERO, 255, 0, 0, 0, 4, 0, 7, 0},  // 38
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_C1, GX_CC_ZERO, 255, 0, 0, 0, 4, 1, 7, 0},  // 39
    {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_CPREV, 255, 0, 1, 0, 4, 0, 7, 0},  // 40
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_CPREV, GX_CC_ZERO, 255, 0, 1, 0, 4, 0, 4, 0},  // 41
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_CPREV, GX_CC_ZERO, 255, 0, 1, 0, 4, 1, 4, 0},  // 42
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_CPREV, GX_CC_ZERO, 255, 0, 1, 0, 4, 0, 7, 0},  // 43
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_CPREV, GX_CC_ZERO, 255, 0, 1, 0, 4, 1, 7, 0},  // 44
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_C1, GX_CC_ZERO, 255, 1, 2, 0, 4, 9, 15, 0},  // 45
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_C1, GX_CC_ZERO, 255, 1, 2, 0, 4, 10, 15, 0},  // 46
    {GX_CC_C0, GX_CC_C2, GX_CC_TEXA, GX_CC_ZERO, 255, 1, 3, 0, 4, 0, 4, 0},  // 47
    {GX_CC_C0, GX_CC_C2, GX_CC_TEXA, GX_CC_ZERO, 255, 1, 2, 0, 4, 0, 4, 0},  // 48
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_C1, GX_CC_ZERO, 255, 0, 0, 0, 4, 5, 13, 0},  // 49
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_C1, GX_CC_ZERO, 255, 0, 0, 0, 4, 6, 13, 0},  // 50
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_C1, GX_CC_ZERO, 255, 0, 0, 0, 4, 5, 13, 0},  // 51
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_C1, GX_CC_ZERO, 255, 0, 0, 0, 4, 6, 13, 0},  // 52
    {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C0, 255, 0, 1, 0, 4, 5, 13, 0},  // 53
    {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C0, 255, 0, 1, 0, 4, 5, 14, 0},  // 54
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_C1, GX_CC_ZERO, 255, 0, 5, 0, 4, 9, 15, 0},  // 55
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_C1, GX_CC_ZERO, 255, 0, 5, 0, 4, 10, 15, 0},  // 56
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_C1, GX_CC_ZERO, 255, 0, 4, 0, 4, 9, 15, 0},  // 57
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_C1, GX_CC_ZERO, 255, 0, 4, 0, 4, 10, 15, 0},  // 58
    {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C2, 255, 0, 5, 0, 4, 9, 15, 0},  // 59
    {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C2, 255, 0, 5, 0, 4, 9, 16, 0},  // 60
    {GX_CC_ZERO, GX_CC_ONE, GX_CC_C1, GX_CC_ZERO, 255, 0, 0, 0, 4, 5, 0, 0},  // 61
    {GX_CC_ZERO, GX_CC_ONE, GX_CC_C1, GX_CC_ZERO, 255, 0, 0, 0, 4, 6, 0, 0},  // 62
    {GX_CC_ZERO, GX_CC_ONE, GX_CC_C1, GX_CC_ZERO, 255, 0, 5, 0, 4, 0, 2, 0},  // 63
    {GX_CC_ZERO, GX_CC_ONE, GX_CC_C1, GX_CC_ZERO, 255, 0, 5, 0, 4, 1, 2, 0},  // 64
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_C1, GX_CC_ZERO, 255, 11, 5, 0, 4, 9, 15, 0},  // 65
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_C1, GX_CC_ZERO, 255, 11, 5, 0, 4, 10, 15, 0},  // 66
    {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C2, 255, 11, 5, 0, 4, 9, 15, 0},  // 67
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_C1, GX_CC_ZERO, 255, 11, 5, 0, 4, 9, 15, 0},  // 68
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_C1, GX_CC_ZERO, 255, 11, 5, 0, 4, 10, 15, 0},  // 69
    {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C2, 255, 11, 5, 0, 4, 9, 16, 0},  // 70
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO, 255, 11, 5, 0, 4, 9, 16, 0},  // 71
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO, 255, 11, 5, 0, 4, 10, 16, 0},  // 72
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO, 255, 11, 5, 0, 4, 9, 15, 0},  // 73
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO, 255, 11, 5, 0, 4, 10, 15, 0},  // 74
    {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C2, 255, 11, 5, 0, 4, 9, 15, 0},  // 75
    {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C2, 255, 11, 5, 0, 4, 9, 16, 0},  // 76
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_CPREV, 255, 6, 4, 0, 4, 0, 4, 0},  // 77
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_CPREV, 255, 6, 4, 0, 4, 1, 4, 0},  // 78
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_CPREV, GX_CC_CPREV, 255, 6, 4, 0, 4, 0, 4, 0},  // 79
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_CPREV, GX_CC_CPREV, 255, 6, 4, 0, 4, 1, 4, 0},  // 80
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_C1, GX_CC_CPREV, 255, 6, 4, 0, 4, 0, 4, 0},  // 81
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_C1, GX_CC_CPREV, 255, 6, 4, 0, 4, 1, 4, 0},  // 82
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_CPREV, 13, 6, 4, 0, 4, 0, 4, 0},  // 83
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_ZERO, 13, 6, 4, 0, 4, 9, 4, 0},  // 84
    {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_CPREV, 255, 7, 4, 0, 4, 0, 4, 0},  // 85
    {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_CPREV, 255, 8, 4, 0, 4, 0, 4, 0},  // 86
    {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_CPREV, 255, 2, 6, 0, 4, 0, 6, 0},  // 87
    {GX_CC_C0, GX_CC_C2, GX_CC_TEXC, GX_CC_ZERO, 255, 2, 6, 0, 4, 0, 4, 0},  // 88
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASA, GX_CC_CPREV, 255, 9, 4, 0, 5, 2, 12, 0},  // 89
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_A0, GX_CC_C0, 255, 10, 5, 0, 4, 0, 4, 0},  // 90
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASA, GX_CC_ZERO, 255, 9, 4, 0, 5, 2, 12, 0},  // 91
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_A0, GX_CC_C0, 255, 10, 5, 0, 4, 9, 4, 0},  // 92
    {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, 255, 0, 6, 2, 4, 0, 5, 0},  // 93
    {GX_CC_C0, GX_CC_C2, GX_CC_TEXC, GX_CC_ZERO, 255, 2, 6, 2, 4, 0, 17, 0},  // 94
    {GX_CC_C0, GX_CC_C2, GX_CC_KONST, GX_CC_ZERO, 18, 0, 255, 0, 4, 0, 18, 0},  // 95
    {GX_CC_ZERO, GX_CC_RASC, GX_CC_TEXA, GX_CC_ZERO, 255, 0, 0, 0, 4, 0, 5, 0},  // 96
    {GX_CC_ZERO, GX_CC_RASC, GX_CC_TEXA, GX_CC_ZERO, 255, 0, 1, 0, 4, 0, 5, 0},  // 97
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_C2, GX_CC_CPREV, 255, 0, 1, 0, 4, 5, 4, 0},  // 98
    {GX_CC_ZERO, GX_CC_TEXA, GX_CC_C2, GX_CC_C0, 255, 0, 6, 0, 4, 0, 4, 0},  // 99
    {GX_CC_KONST, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXA, 31, 0, 6, 0, 4, 4, 4, 0},  // 100
    {GX_CC_TEXC, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C0, 255, 0, 1, 0, 4, 7, 4, 0},  // 101
    {GX_CC_KONST, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXA, 31, 0, 1, 0, 4, 4, 4, 0},  // 102
    {GX_CC_ZERO, GX_CC_C2, GX_CC_C1, GX_CC_ZERO, 255, 0, 255, 0, 4, 9, 4, 0},  // 103
    {GX_CC_ZERO, GX_CC_CPREV, GX_CC_KONST, GX_CC_ZERO, 15, 0, 255, 0, 4, 7, 4, 0},  // 104
    {GX_CC_CPREV, GX_CC_C1, GX_CC_C0, GX_CC_C2, 15, 0, 255, 0, 4, 0, 4, 0},  // 105
    {GX_CC_C1, GX_CC_TEXC, GX_CC_TEXA, GX_CC_ZERO, 255, 1, 2, 0, 4, 0, 4, 0},  // 106
    {GX_CC_CPREV, GX_CC_TEXC, GX_CC_TEXA, GX_CC_ZERO, 255, 1, 3, 0, 4, 0, 4, 0},  // 107
    {GX_CC_CPREV, GX_CC_TEXC, GX_CC_TEXA, GX_CC_ZERO, 255, 1, 5, 0, 4, 0, 4, 0},  // 108
    {GX_CC_CPREV, GX_CC_TEXC, GX_CC_TEXA, GX_CC_ZERO, 255, 1, 6, 0, 4, 0, 4, 0},  // 109
    {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC, 255, 0, 0, 0, 4, 0, 5, 0},  // 110
    {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_CPREV, 255, 1, 2, 0, 4, 0, 6, 0},  // 111
    {GX_CC_CPREV, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC, 255, 0, 255, 0, 5, 0, 4, 0},  // 112
    {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC, 255, 0, 0, 0, 4, 0, 0, 0},  // 113
    {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC, 255, 0, 1, 0, 4, 0, 0, 0},  // 114
    {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC, 255, 1, 2, 0, 4, 0, 0, 0},  // 115
    {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC, 255, 1, 6, 0, 4, 0, 0, 0},  // 116
    {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC, 255, 0, 6, 0, 4, 0, 0, 0},  // 117
    {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC, 255, 0, 5, 0, 4, 0, 0, 0},  // 118
    {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXA, 255, 0, 5, 0, 4, 0, 0, 0},  // 119
    {GX_CC_ZERO, GX_CC_TEXC, GX_CC_C2, GX_CC_CPREV, 255, 0, 1, 0, 4, 0, 0, 0},  // 120
    {GX_CC_ZERO, GX_CC_TEXA, GX_CC_C2, GX_CC_CPREV, 255, 0, 6, 0, 4, 0, 0, 0},  // 121
};
// clang-format on

void WiiPipeTexCoord::Apply(u32 coord) const {
  // Zero means no post-transform at all, as in rows 0 to 2, 11 and 12. Any other value carries a
  // post-transform matrix and possibly the normalise bit.
  if (mtxpt != 0)
    GXSetTexCoordGen2(static_cast<GXTexCoordID>(coord), static_cast<GXTexGenType>(typ), static_cast<GXTexGenSrc>(src),
                      mtx, (mtxpt & 0x80) ? GX_TRUE : GX_FALSE, mtxpt & 0x7F);
  else
    GXSetTexCoordGen(static_cast<GXTexCoordID>(coord), static_cast<GXTexGenType>(typ), static_cast<GXTexGenSrc>(src),
                     mtx);
}

// At most one of the two results is true: the environment bump wins when bit 0x4 is set with
// exactly one environment map, and the light bump is considered only after that. One bumpMapStage
// field is enough because of this. InitTexCoords and InitShader both ask here, which keeps their
// generators and stages in step.
void WiiHasBump(bool& lightBump, bool& envBump, u32 flags, s8 envCount) {
  lightBump = envBump = false;
  if (!(flags & 0x800000)) return;
  if ((flags & 0x4) && envCount == 1)
    envBump = true;
  else if (flags & 0x100)
    lightBump = true;
}

// Returns the slot the generator was given, for the caller to store in texMapping. When the table
// is full the kind is dropped and the last slot is returned, so the caller still gets an index in
// range, though that slot holds another kind.
u8 WiiPipeConfig::AddTexCoord(u8 kind) {
  if (texCoordCount == kMaxTexCoords) {
    OSReport("WiiPipeConfig: more than %d texture coordinates asked for; generator kind %u left out\n",
             kMaxTexCoords, kind);
    return kMaxTexCoords - 1;
  }
  texCoord[texCoordCount] = kind;
  return texCoordCount++;
}

// Appends one row number of s_wiiPipeTevStage; the append order is the hardware stage order, and
// later recipes read registers that earlier ones wrote. A recipe that does not fit is reported and
// dropped, leaving the count unchanged. Row numbers run to 121, so they fit in a byte.
void WiiPipeConfig::AddStage(int recipe) {
  if (tevStageCount == kMaxTevStages) {
    OSReport("WiiPipeConfig: more than %d stages asked for; recipe %d left out\n", kMaxTevStages, recipe);
    return;
  }
  tevStage[tevStageCount++] = static_cast<u8>(recipe);
}

// Chooses the generators and records which slot serves each role. The UV generators must be added
// first: they then occupy slots 0, 1 and 2, which is what the two-bit fields of uvMapping refer
// to.
void WiiPipeConfig::InitTexCoords(u64 flags, u8 uvMapping, s8 envCount) {
  const u32 low = static_cast<u32>(flags), high = static_cast<u32>(flags >> 32);
  texCoordCount = 0;
  // A role that no branch below assigns therefore points at slot 0.
  for (u8& m : texMapping) m = 0;
  bool lightBump, envBump;
  WiiHasBump(lightBump, envBump, low, envCount);

  // The low two bits of uvMapping count the UV sets. Kinds 13 and 14 read the same sources as 0
  // and 1 but add a post-transform matrix.
  if ((uvMapping & 3) >= 1) AddTexCoord((low & 0x2000) ? 13 : 0);
  if (uvMapping & 2) AddTexCoord((low & (0x4000 | 0x2000000)) ? 14 : 1);
  if ((uvMapping & 3) == 3) AddTexCoord(2);
  // Three two-bit slot numbers sit above the count. For uvMapping 0x12 the count is 2, UV0 uses
  // slot 0, UV1 uses slot 1 and UV2 falls back to slot 0.
  texMapping[TEXROLE_UV0] = (uvMapping >> 2) & 3;
  texMapping[TEXROLE_UV1] = (uvMapping >> 4) & 3;
  texMapping[TEXROLE_UV2] = (uvMapping >> 6) & 3;

  // Replaces the slot just read from uvMapping with a generator of its own, so this has to follow
  // the assignment above.
  if (low & 0x8000) texMapping[TEXROLE_UV2] = AddTexCoord(2);
  if (low & 0x100) {
    // The bump pair reads the binormal and the tangent through one shared post-transform matrix,
    // while the lookup itself reads the normal.
    if (lightBump) {
      texMapping[TEXROLE_LIGHTMAP_BUMP0] = AddTexCoord(4);
      texMapping[TEXROLE_LIGHTMAP_BUMP1] = AddTexCoord(5);
    }
    texMapping[TEXROLE_KIT_LOOKUP] = AddTexCoord(3);
  }
  if (low & 0x4) {
    // Two environment maps use the same normal through different post-transform matrices. The bump
    // pair belongs in the other branch because envBump requires an envCount of 1.
    if (envCount == 2) {
      texMapping[TEXROLE_ENV_PART0] = AddTexCoord(9);
      texMapping[TEXROLE_ENV_PART1] = AddTexCoord(10);
    } else {
      if (envBump) {
        texMapping[TEXROLE_ENV_BUMP0] = AddTexCoord(7);
        texMapping[TEXROLE_ENV_BUMP1] = AddTexCoord(8);
      }
      texMapping[TEXROLE_ENV] = AddTexCoord(6);
    }
  }
  if (high & 0x100) texMapping[TEXROLE_PROJECTED] = AddTexCoord(11);
  // These four slots are not stored in texMapping, so no role leads to them.
  if (high & 0x4) AddTexCoord(16);
  if (high & 0x8) AddTexCoord(17);
  if (high & 0x10) AddTexCoord(18);
  if (high & 0x20) AddTexCoord(19);
}

// Builds the stage list from the flags. Most recipes come in pairs whose second row doubles the
// result, and adding c, e or lit to a row number picks that second row. Intermediate results pass
// through the TEV registers: C1 carries the combined light, C0 and C2 the two surfaces to be
// blended, CPREV the running colour.
void WiiPipeConfig::InitShader(u64 flags, s8 diffuseType, s8 diffuseType1, s8 oldEnvMaskType, s8 oldLightMapCount,
                               s8 envCount) {
  const u32 low = static_cast<u32>(flags), high = static_cast<u32>(flags >> 32);
  tevStageCount = 0;
  lightChannelCount = 1;
  bool lightBump, envBump;
  WiiHasBump(lightBump, envBump, low, envCount);
  // Has to run before bumpMapStage is assigned below, since it uses the old value to find the
  // stages to return to direct lookups.
  ResetIndirect();

  const bool unlit = !(low & 0x1);
  const bool kind1 = diffuseType == 1, kind2 = diffuseType == 2, kind3 = diffuseType == 3;
  const bool blend1 = diffuseType1 == 1;
  // Bit 0x40 counts only while bit 0x10000 is clear.
  const bool lit = (low & 0x10000) ? (low & 0x302) != 0 : (low & 0x342) != 0;
  int c, e;
  // Decides where the doubling happens. With one environment map and bit 0x20 clear it moves from
  // the base stage (c) to the environment stage (e), so the sum is doubled once, at the end. A lit
  // set-up with envCount 1 gets c = 0 and e = 1; with envCount 2 it gets c = 1 and e = 0.
  if ((low & 0x24) == 0x4) {
    c = lit && envCount != 1;
    e = lit && envCount == 1;
  } else {
    c = lit;
    e = 0;
  }
  const bool hb = (high & 0x100) != 0;
  const bool sep = !(low & 0x1000000);
  const bool F = !(low & 0x100000) && !(low & 0x200000) && !hb;
  const bool G = !(low & 0x80000) && !hb;
  // The recipe that blends two surfaces: 95 takes its weight from a constant, 88 and 94 from a
  // texture, and 94 also blends alpha.
  const int J = !(low & 0x100000) ? 95 : (kind1 || blend1) ? 94 : 88;

  // Unlit screen and shadow set-ups: a single recipe (or two) and nothing else.
  if (low & 0x400000) {
    // Recipe 110 puts the raster colour in CPREV, which 111 passes on while multiplying alpha by a
    // texture's alpha.
    if (low & 0x2) {
      AddStage(110);
      AddStage(111);
    } else {
      AddStage(unlit ? 0 : (kind1 || kind3) ? 97 : 96);
    }
    return;
  }
  if (high & 0x40) {
    AddStage(0);
    return;
  }

  // GXSetTevIndBumpST spans three consecutive stages. These two output no colour of their own;
  // whatever stage is added next becomes the third, so nothing may be inserted between them and
  // the lookup.
  if (lightBump) {
    bumpMapStage = static_cast<s8>(tevStageCount);
    AddStage(34);
    AddStage(35);
  }

  // The lighting group: which way the light map, the kit and the diffuse
  // textures combine.
  enum { kNoGroup, kGroupPlain, kGroupLit } group = kNoGroup;
  const u32 b102 = low & 0x102;
  if (low & 0x100001) {
    // The diffuse stages of a set-up with its second-diffuse and projected
    // variants; `base` is the recipe family of the plain or the lit group.
    auto diffuse = [&](int unlitR, int kind1R, int kind1Extra, int plainR, int blend1Extra) {
      if (unlit) {
        AddStage(unlitR + c);
      } else if (kind1) {
        AddStage(kind1R + c);
        AddStage(kind1Extra);
      } else {
        AddStage(plainR + c);
        if (blend1) AddStage(blend1Extra);
      }
    };
    // Second surface, to be blended over the first. Outside the G case its recipes write C2, and
    // the extra stages copy that colour while adding alpha, as in the first surface.
    auto second = [&](int gR, int hbR, int hbKind1, int plainR, int plainKind1, int hbBlendR, int hbBlendExtra,
                      int blendR, int blendExtra) {
      if (G) {
        AddStage(gR + c);
      } else if (!blend1) {
        if (hb) {
          AddStage(hbR + c);
          if (kind1) AddStage(hbKind1);
        } else {
          AddStage(plainR + c);
          if (kind1) AddStage(plainKind1);
        }
      } else if (hb) {
        AddStage(hbBlendR + c);
        AddStage(hbBlendExtra);
      } else {
        AddStage(blendR + c);
        AddStage(blendExtra);
      }
    };
    if (b102 != 0) {
      group = kGroupLit;
      // A single light term takes one stage, whose sum of texture, constant and raster colour goes
      // to C1, where the surface recipes that follow read it.
      if (b102 != 0x102) {
        AddStage((low & 0x100) ? 22 : 25);
      } else {
        // With sep, 28 or 29 leaves its sum in CPREV, then 30 multiplies a texture by it, adds the
        // raster colour and stores C1. Without sep, 22 fills C1 at once and 51 or 52 stores
        // texture times C1 in C0.
        AddStage(sep ? 28 + lit : 22);
        AddStage(sep ? 30 : 51 + c);
        // Recipes 28 and 29 read colour channel 5 while 30 reads channel 4, so both channels must
        // be enabled.
        lightChannelCount = sep ? 2 : 1;
      }
      if (F) {
        // Recipes 36 and 38 give the same colour but differ in alpha: 36 keeps the previous alpha,
        // because kinds 1 and 3 get theirs from a later stage, while 38 adds texture times raster
        // alpha here.
        if (diffuseType != 0 && !kind2) {
          AddStage(36 + c);
        } else if (sep) {
          AddStage(38 + c);
        } else {
          // Stores a second texture times the light in C2; 47 or 48 then blends from C0 to C2 by
          // texture alpha.
          AddStage(45 + c);
          AddStage(oldLightMapCount >= 2 ? 47 : 48);
        }
      } else {
        // The argument lists of this group multiply by C1, the light gathered above; those of the
        // plain group multiply by the raster colour instead.
        diffuse(61, 51, 53, 49, 54);
        second(63, 68, 70, 55, 60, 65, 67, 57, 59);
        // Computes (1 - t) * C0 + t * C2 into CPREV, so both surfaces must already be in place.
        // With t = 0.25, C0 = 0.8 and C2 = 0.4 the result is 0.7.
        AddStage(J);
      }
    } else {
      group = kGroupPlain;
      if (!F) {
        diffuse(18, 8, 10, 6, 11);
        second(20, 71, 76, 12, 17, 73, 75, 14, 16);
        AddStage(J);
      } else if (!unlit) {
        // Recipes 2 and 3 output zero alpha, leaving it to the later stage for kinds 1 and 3; 4
        // and 5 take texture times raster alpha at once.
        AddStage((diffuseType != 0 && !kind2) ? 2 + c : 4 + c);
      }
    }
  } else if (low & 0x10) {
    // Outputs black and carries only alpha, from texture times raster alpha.
    AddStage(93);
  } else if (b102 == 0x102) {
    // Recipe 28 or 29 leaves its sum in CPREV, and 31 or 32 multiplies a texture by it and adds
    // the raster colour of the other channel.
    AddStage(28 + lit);
    AddStage(31 + c);
    lightChannelCount = 2;
  } else if (low & 0x100) {
    AddStage(23 + c);
  } else if (low & 0x2) {
    AddStage(26 + c);
  } else {
    // No texture at all: the raster colour alone, doubled when c is 1.
    AddStage(c);
  }

  // Alpha from the kind of diffuse texture.
  if (!hb && (low & 0x300001) == 0x1 && tevStageCount > 0) {
    // Kind 1 adds only alpha from the second texture; its colour passes through.
    if (kind1) {
      AddStage(40);
    } else if (kind2) {
      // Moves the doubling from the last stage to the one added here. With c = 1, a list ending in
      // 5 becomes 4 followed by 42. Doubling first would clamp early: 0.8 would become 1.0 and
      // then 0.5 after a texture of 0.5, where doubling last gives 0.8. A stage inserted before
      // this point would be the one renumbered.
      tevStage[tevStageCount - 1] = static_cast<u8>(tevStage[tevStageCount - 1] - c);
      AddStage(41 + c);
    } else if (kind3) {
      // The same move of the doubling as for kind 2; 43 and 44 also add the texture's alpha.
      tevStage[tevStageCount - 1] = static_cast<u8>(tevStage[tevStageCount - 1] - c);
      AddStage(43 + c);
    }
  }

  // Recipes 33 and 87 pass the colour through and change only alpha: 33 adds texture alpha times a
  // constant, 87 multiplies by texture alpha.
  if ((low & 0x2) && oldLightMapCount > 1 && sep) AddStage(33);
  if (low & 0x8000) AddStage(87);
  // Layers blended by their own texture alpha. Recipe 106 starts from C1, while 107 to 109 blend
  // over CPREV, so each of those covers the result before it and their order shows in the picture.
  if (low & 0x40000000) AddStage(106);
  if (low & 0x80000000) AddStage(107);
  if (high & 0x1) AddStage(108);
  if (high & 0x2) AddStage(109);

  if (low & 0x4) {
    if (envCount == 2) {
      // Recipes 89 and 91 read colour channel 5, whose alpha is the weight between the two
      // environment maps.
      lightChannelCount = 2;
      // Keeps the environment apart from CPREV so that it can be masked: 91 and 92 sum both maps
      // into C2, 98 adds C2 times a texture's colour to CPREV, and 99 adds C2 times another
      // texture's alpha.
      if (low & 0x4000000) {
        AddStage(91);
        AddStage(92);
        AddStage(98);
        AddStage(99);
      } else {
        // Recipe 89 weights the first map by RASA and leaves KONST - RASA in A0, by which 90
        // weights the second. With KONST at 1 and RASA at 0.25 the weights are 0.25 and 0.75.
        AddStage(89);
        AddStage(90);
      }
    } else {
      // As for the light bump, two stages that precede the lookup, which is the next one added.
      // These two pass CPREV through, as the surface is already computed by now.
      if (envBump) {
        bumpMapStage = static_cast<s8>(tevStageCount);
        AddStage(85);
        AddStage(86);
      }
      if (low & 0x20) {
        if (low & 0x4000000) {
          // Puts the environment colour times a constant in C2, leaving CPREV untouched for the
          // steps below.
          AddStage(84);
          // The two recipes differ only in the texture map that holds the mask. Each stores
          // (texture alpha - constant) * 4 in C0, clamped, which turns a narrow range of alpha
          // into the full range: with a constant of 0.75, alpha 0.75 gives 0 and 1.0 gives 1.
          AddStage(oldEnvMaskType != 0 ? 100 : 102);
          // Adds a texture colour to that mask in C1, and 103 scales the environment in C2 by the
          // sum. C1 is then free for 104, which fills it with CPREV times a constant.
          AddStage(101);
          AddStage(103);
          AddStage(104);
          // Blends from CPREV to the scaled copy in C1 by the mask in C0, then adds the
          // environment in C2.
          AddStage(105);
        } else {
          AddStage(83);
        }
      } else {
        // The environment is multiplied by the lighting, which sits in a different place for each
        // group: the raster colour for the plain one, C1 for the lit one, and CPREV when there was
        // no group.
        AddStage((group == kGroupPlain ? 77 : group == kNoGroup ? 79 : 81) + e);
      }
    }
  }

  // Adds the raster colour of channel 5 on top of the finished result, so it comes last and needs
  // the second channel.
  if (low & 0x8000000) {
    AddStage(112);
    lightChannelCount = 2;
  }
}

// Sends the generators to the pipe in slot order, after InitTexCoords and InitShader have both
// run. With a bump, the indirect texture is read from GX_TEXMAP5 at the UV0 coordinate.
void WiiPipeConfig::ApplyTexCoords() const {
  if (bumpMapStage >= 0) {
    // Halves the S and T offsets taken from the bump texture; the scale exponent of 0 passed with
    // the matrix leaves them at that.
    static const f32 kHalf[2][3] = {{0.5f, 0.0f, 0.0f}, {0.0f, 0.5f, 0.0f}};
    GXSetIndTexMtx(GX_ITM_0, kHalf, 0);
    GXSetIndTexOrder(GX_INDTEXSTAGE0, static_cast<GXTexCoordID>(texMapping[TEXROLE_UV0]), GX_TEXMAP5);
    GXSetIndTexCoordScale(GX_INDTEXSTAGE0, GX_ITS_1, GX_ITS_1);
  }
  GXSetNumTexGens(texCoordCount);
  for (int i = 0; i < texCoordCount; ++i) s_wiiPipeTexCoord[texCoord[i]].Apply(static_cast<u32>(i));
}

// Expands each stage number into its colour row, alpha row and their two operation rows. Texture
// coordinates and maps are bound separately by ApplyTevOrder, which walks the same list.
void WiiPipeConfig::ApplyShader() const {
  if (bumpMapStage >= 0) {
    GXSetNumIndStages(1);
    // Sets up bumpMapStage and the two stages after it, the same three that ResetIndirect later
    // restores.
    GXSetTevIndBumpST(static_cast<GXTevStageID>(bumpMapStage), GX_INDTEXSTAGE0, GX_ITM_0);
  }
  GXSetNumChans(lightChannelCount);
  GXSetNumTevStages(tevStageCount);
  for (int i = 0; i < tevStageCount; ++i) {
    const auto stage = static_cast<GXTevStageID>(i);
    const WiiPipeTevStage& r = s_wiiPipeTevStage[tevStage[i]];
    GXSetTevColorIn(stage, static_cast<GXTevColorArg>(r.a), static_cast<GXTevColorArg>(r.b),
                    static_cast<GXTevColorArg>(r.c), static_cast<GXTevColorArg>(r.d));
    // Without a selector of its own a recipe leaves the stage's current one in place, which does
    // no harm as such rows do not read KONST.
    if (r.ksel != kNone) GXSetTevKColorSel(stage, r.ksel);
    // The raster colour keeps swap table 0; the recipe's choice applies to the texture only.
    GXSetTevSwapMode(stage, GX_TEV_SWAP0, static_cast<GXTevSwapSel>(r.swap));
    const WiiPipeOp& op = s_wiiPipeOp[r.op];
    GXSetTevColorOp(stage, static_cast<GXTevOp>(op.op), static_cast<GXTevBias>(op.bias),
                    static_cast<GXTevScale>(op.scale & 0x7F), (op.scale & kClamp) ? GX_TRUE : GX_FALSE,
                    static_cast<GXTevRegID>(op.out));
    const WiiPipeAlpha& a = s_wiiPipeAlpha[r.alpha];
    GXSetTevAlphaIn(stage, static_cast<GXTevAlphaArg>(a.a), static_cast<GXTevAlphaArg>(a.b),
                    static_cast<GXTevAlphaArg>(a.c), static_cast<GXTevAlphaArg>(a.d));
    // Alpha has its own constant selector, independent of the colour one above.
    if (a.ksel != kNone) GXSetTevKAlphaSel(stage, a.ksel);
    const WiiPipeOp& aop = s_wiiPipeOp[a.op];
    GXSetTevAlphaOp(stage, static_cast<GXTevOp>(aop.op), static_cast<GXTevBias>(aop.bias),
                    static_cast<GXTevScale>(aop.scale & 0x7F), (aop.scale & kClamp) ? GX_TRUE : GX_FALSE,
                    static_cast<GXTevRegID>(aop.out));
  }
}

// Resolves each recipe's role to a coordinate slot. The slot depends on the flags: with one UV set
// and no bump the kit lookup lands in slot 1, with two sets in slot 2, and the same recipe serves
// both.
void WiiPipeConfig::ApplyTevOrder() const {
  for (int i = 0; i < tevStageCount; ++i) {
    const WiiPipeTevStage& r = s_wiiPipeTevStage[tevStage[i]];
    const auto chan = static_cast<GXChannelID>(r.chan);
    // Such a stage works from registers, constants and the raster colour alone, but still needs
    // its channel.
    if (r.map == kNone)
      GXSetTevOrder(static_cast<GXTevStageID>(i), GX_TEXCOORD_NULL, GX_TEXMAP_NULL, chan);
    else
      GXSetTevOrder(static_cast<GXTevStageID>(i), static_cast<GXTexCoordID>(texMapping[r.role]),
                    static_cast<GXTexMapID>(r.map), chan);
  }
}

// Returns the three bump stages to direct lookups; otherwise a later set-up without bump would
// keep offsetting its coordinates there. The field then becomes -1, so a second call does nothing.
void WiiPipeConfig::ResetIndirect() {
  if (bumpMapStage < 0) return;
  GXSetNumIndStages(0);
  for (int i = 0; i < 3; ++i) GXSetTevDirect(static_cast<GXTevStageID>(bumpMapStage + i));
  bumpMapStage = -1;
}

}  // namespace Graphics
