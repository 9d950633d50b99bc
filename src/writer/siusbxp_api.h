/* The functions of the writer's USB bridge library as this program calls
 * them. Shared by the transport's loader and by our simulated library, so
 * both sides agree on every width: counts, indexes and time-outs are 32-bit
 * on every system (a plain "long" would be 64-bit here and silently shift
 * every argument after it). */
#ifndef KL63_SIUSBXP_API_H
#define KL63_SIUSBXP_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t SI_STATUS; /* 0 = success, anything else a failure */
typedef void* SI_HANDLE;   /* the program's "closed" value is all ones */

#define SI_OK 0
#define SI_FAILED 0xFF
#define SI_RX_EMPTY_STATUS 0x0A      /* a read that found nothing within its time-out */
#define SI_BAD_INDEX 0x06            /* no device at that index */
#define SI_RX_READY 0x02             /* bit of the receive-queue status: data is ready */
#define SI_DESC_SERIAL 0             /* product string options */
#define SI_DESC_DESCRIPTION 1
#define SI_PRODUCT_STRING_SIZE 256   /* every product string buffer holds this many bytes */

SI_STATUS SI_GetNumDevices(uint32_t* numDevices);
SI_STATUS SI_GetProductString(uint32_t index, void* buffer, uint32_t option);
SI_STATUS SI_Open(uint32_t index, SI_HANDLE* handle);
SI_STATUS SI_Close(SI_HANDLE handle);
SI_STATUS SI_Read(SI_HANDLE handle, void* buffer, uint32_t count, uint32_t* countRead, void* overlapped);
SI_STATUS SI_Write(SI_HANDLE handle, void* buffer, uint32_t count, uint32_t* countWritten, void* overlapped);
SI_STATUS SI_DeviceIOControl(SI_HANDLE handle, uint32_t code, void* in, uint32_t inSize, void* out,
                             uint32_t outSize, uint32_t* countDone);
SI_STATUS SI_FlushBuffers(SI_HANDLE handle, uint8_t flushTransmit, uint8_t flushReceive);
SI_STATUS SI_SetTimeouts(uint32_t readMs, uint32_t writeMs);
SI_STATUS SI_GetTimeouts(uint32_t* readMs, uint32_t* writeMs);
SI_STATUS SI_CheckRXQueue(SI_HANDLE handle, uint32_t* bytesInQueue, uint32_t* queueStatus);
SI_STATUS SI_SetBaudRate(SI_HANDLE handle, uint32_t baudRate);
SI_STATUS SI_SetBaudDivisor(SI_HANDLE handle, uint16_t divisor);
SI_STATUS SI_SetLineControl(SI_HANDLE handle, uint16_t lineControl);
SI_STATUS SI_SetFlowControl(SI_HANDLE handle, uint8_t ctsMode, uint8_t rtsMode, uint8_t dtrMode,
                            uint8_t dsrMode, uint8_t dcdMode, int32_t flowXonXoff);
SI_STATUS SI_GetModemStatus(SI_HANDLE handle, uint8_t* modemStatus);

#ifdef __cplusplus
}
#endif

#endif
