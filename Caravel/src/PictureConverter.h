#pragma once
#include <cstdint>
#include <string>

namespace caravel {

// How a picture's conversion ended. The pixels are decoded while the copy is written, so a
// picture that cannot be read fails there too, and is told apart from a copy not written.
enum class ConversionResult { kConverted, kNotLoaded, kNotSaved };

// What the worker needs of the imaging (ProcessingPipeline in the program).
class PictureConverter {
public:
    virtual ~PictureConverter() = default;
    virtual bool SetUpPipeline() = 0;
    virtual void TearDownPipeline() = 0;
    virtual bool LoadImageFile(const std::string& sourcePath, bool* needsNoConversion) = 0;
    virtual ConversionResult TransformAndSave(const std::string& workPath, int32_t imageSize, int32_t orientation) = 0;
};

}  // namespace caravel
