// Shader entities and the parameter cargo. The cargo is what turns material
// parameter records of an asset into a parameter block: it counts and holds
// the texture entities that sampler parameters name (the fallback texture
// where one is not loaded) and copies each parameter's value to its format's
// offset in the block. Materials, effects' shaders, geometries and immediate
// geometry all load their parameters through it.
//
//   ShaderEntity::ParamCargo::CreateInfo info = ShaderEntity::ParamCargo::GetCreateInfo(params, n);
//   cargo.Create(buffer, info);               // info.bufferSize bytes of the caller's block
//   cargo.Activate(params, n, "Material", uid);
//   cargo.LoadParamData(block, blockSize, params, n, effect->params[Graphics::EXPOSURE_MATERIAL], ...);
//   ...
//   cargo.Deactivate();                       // gives the textures back
//
// A generic shader entity builds a Graphics::GenericShader over copies of
// the asset's four state-op tables and its own parameters.
#pragma once

#include "Engine/Entities/EntityRef.h"
#include "Engine/Graphics/Effect.h"
#include "Engine/Graphics/Shader.h"
#include "Engine/Util/RTTID.h"

namespace World {

struct MaterialParam;
class TextureResourceEntity;

class ShaderEntity : public Entity {
 public:
  struct ParamCargo {
    struct CreateInfo {
      int bufferSize = 0;  // bytes the cargo needs for its textures
      int textureCount = 0;
    };

    // Counts the sampler parameters (type 3).
    static CreateInfo GetCreateInfo(const MaterialParam* params, int n);
    // The texture array is the first bufferSize bytes of buffer (aligned for
    // pointers).
    void Create(void* buffer, const CreateInfo& info);
    // For each sampler parameter in order: its texture, else the fallback
    // texture (reported), activated and held.
    void Activate(const MaterialParam* params, int n, const char* who, u64 owner);
    // Parameter i goes to block + the offset of format i: types 0 and 1
    // copy their words, 2 their bytes, a sampler takes the next texture
    // with its context; 4 and above load nothing. A parameter past the
    // formats or past the block's size bytes is left out with a report.
    void LoadParamData(Graphics::ParamData* block, int blockSize, const MaterialParam* params, int n,
                       const Graphics::ParamFormatTable& formats, const char* who, u64 owner) const;
    // Whether each parameter is of the kind its format's slot holds, and
    // fits it: a sampler slot (whose word the texture roles take as a
    // texture's address) only a sampler, any other slot no sampler and no
    // more bytes than its format's size. False with why written when one is
    // not: the record is not made.
    static bool KindsFit(const MaterialParam* params, int n, const Graphics::ParamFormatTable& formats, char* why,
                         size_t whySize);
    // The same for one value: a sampler (sampler true) or bytes of values
    // going to the slot of format f, parameter index of its exposure.
    static bool SlotFits(bool sampler, u32 bytes, const Graphics::ParamFormat& f, int index, char* why,
                         size_t whySize);
    void LoadParamData(Graphics::ParamData* block, int blockSize, const MaterialParam* params, int n,
                       const u16* offsets, int offsetCount, const char* who, u64 owner) const;
    // Gives every held texture back.
    void Deactivate();

    // The i-th sampler's texture entity, null when none could be held.
    TextureResourceEntity* GetTextureEntity(int i) const;

    int textureCount = 0;
    EntityRef<TextureResourceEntity>* textureEnts = nullptr;

   private:
    template <class OffsetOf>
    void Load(Graphics::ParamData* block, int blockSize, const MaterialParam* params, int n, int formatCount,
              OffsetOf offsetOf, const char* who, u64 owner) const;
  };

  using Entity::Entity;

  virtual Graphics::Shader* GetShader() = 0;
  virtual void Detach() = 0;
  virtual void Destroy() = 0;

  void Deactivate() override { DeferDestroy(); }
  void DeferDestroy() {
    Detach();
    Destroy();
  }
};

class GenericShaderEntity : public ShaderEntity {
 public:
  static constexpr unsigned kRTTID = Util::RTTID_GenericShader;

  explicit GenericShaderEntity(EntityHandleBase* handle);
  // One block: the entity, copies of the four state-op tables, the
  // parameter offsets, the cargo and the parameter block. A shader whose
  // tables the renderer refuses is not made (reported).
  static Entity* Create(EntityHandleBase* handle, void* asset);

  Graphics::Shader* GetShader() override { return &shader; }
  void Detach() override;
  void Destroy() override;

  u32 memSize = 0;
  ParamCargo paramCargo;
  Graphics::GenericShader shader;
};

}  // namespace World
