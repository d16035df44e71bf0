/* Added to the linker's own script for the door binary (INSERT keeps the
   rest of it). The kernel maps every cached page of the image within 64 KB
   of a page the door touches, so code the door never runs in a session
   still costs resident pages when it lies between code it does run. The
   upload history, SQLite and the maths library (which only SQLite calls)
   are kept together after the door's own code and data, where a session
   reaches at most their edge. */
SECTIONS
{
  .text.history :
  {
    *libzorva_history.a:*(.text .text.*)
    *libsqlite3.a:*(.text .text.*)
    *libm.a:*(.text .text.*)
    *libm-*.a:*(.text .text.*)
  }
}
INSERT AFTER .text;

SECTIONS
{
  .rodata.history :
  {
    *libzorva_history.a:*(.rodata .rodata.*)
    *libsqlite3.a:*(.rodata .rodata.*)
    *libm.a:*(.rodata .rodata.*)
    *libm-*.a:*(.rodata .rodata.*)
  }
}
INSERT AFTER .rodata;
