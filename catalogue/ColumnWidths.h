#pragma once

// The widths of the text columns of the machine's list (UsersM), the same
// on every server: varchar(N) on PostgreSQL and nvarchar(N) on SQL Server
// (catalogue/schema/*.sql); SQLite keeps any length. A value is measured in
// UTF-16 code units, which is what SQL Server counts and never less than
// the characters PostgreSQL counts, so a value within the width fits on
// every server.
namespace ColumnWidths {

constexpr int kUserNetName = 100; // UsersM.UserNetName, the site's name
constexpr int kUserNetRuL = 255;  // UsersM.UserNetRuL, its address
constexpr int kCalling = 100;     // UsersM.Calling, its trade

} // namespace ColumnWidths
