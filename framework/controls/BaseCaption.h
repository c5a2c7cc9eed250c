#pragma once
// The dynamic property of a document window that holds its caption without what the window adds to it
// while it calculates or animates ("[42%] ", " (Animating)"); unique captions are made among these.
namespace zv {

constexpr const char* BaseCaptionProperty = "zvBaseCaption";

}  // namespace zv
