// The colour text console: all screen text and keyboard input of the program.
// Positions are 1-based columns and rows.
#pragma once

#include <stdint.h>

#include "runtime/text.h"

// Keeps a text mode already set (0 to 3, 7), else sets 80x25 colour text;
// takes the starting colours from the cell under the cursor, blink off.
void StartConsole();

void ClearScreen();
void SetTextColor(uint8_t colour);
void MoveCursor(uint8_t column, uint8_t row);
void WriteText(Text s);
void WriteLine(Text s);
void WriteLine();

// Reads one line into `answer`, with the editing keys of the console; at most
// 126 characters.
void ReadLine(String& answer);

bool KeyWaiting();
uint8_t GetKey();
