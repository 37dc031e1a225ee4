#include "Core/x/xTextBox.h"

bool xtextbox::japanese_word_breaking = false;
