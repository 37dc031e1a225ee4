/*
 * Holds the fixed weights and the two coders built from them; Initialize must run before codes are
 * read from a symbolPool, and running it again leaves built coders unchanged.
 */
#include "Engine/IO/Network/Huffman.h"

namespace IO::Network::Utility::Huffman {

// Weights of message sizes by the number of bits they need.
const u32 gMsgSizeBitsWeightTable[kMsgSizeSymbols] = {
    262144, 262144, 262144, 131072, 65536, 32768, 16384, 8192, 4096, 1024, 1024,
    1024,   256,    256,    256,    64,    64,    64,    8,    8,    8,    8,
    8,      8,      8,      1,      1,      1,      1,     1,    1,    1,    1,
};

// The weights add up to 256, and the codes come out as 1 bit for weight 128, 2 for 64, 4 for 16, 6
// for 4 and 8 for 1.
const u32 gMsgHeaderSizeWeightTable[kMsgHeaderSizeSymbols] = {128, 64, 16, 16, 16, 4, 4, 4, 1, 1, 1, 1};

SequentialHuffmanCoder<kMsgSizeSymbols> gMsgSizeCoder;
SequentialHuffmanCoder<kMsgHeaderSizeSymbols> gMsgHeaderSizeCoder;

void InitializeMsgSizeCoder() { gMsgSizeCoder.Build(gMsgSizeBitsWeightTable); }
void InitializeMsgHeaderSizeCoder() { gMsgHeaderSizeCoder.Build(gMsgHeaderSizeWeightTable); }

void Initialize() {
  InitializeMsgSizeCoder();
  InitializeMsgHeaderSizeCoder();
}

}  // namespace IO::Network::Utility::Huffman
