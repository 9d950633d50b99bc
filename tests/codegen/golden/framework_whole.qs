$Body
    Q7TR41K

//-----------------------------------------------------
$option
    Mode       = Test 
//-----------------------------------------------------
    AudioCh    = 1
    ResetPin   = 1
    HzFreq     = 3 Hz
    DynaLevel  = 64
    HzStart    = 0xFFFF
    NoDebounce = 0x0000
    PerformanceGuard = 0
    Sink       = 0x0000
    PullHigh   = 0xFFFE
    ChipOption = 25.4g8h10h40h80h

//-----------------------------------------------------
    SpiFlash   = MFR:auto, detect:always, SPI:dual, cs:p05, so:p04, clk:p07, si:p06
    Turbo      = 1 // CPU boost
    HwACC      = ad4,ad6,VolCtrl
    ForcedLink = ad6
    ExtAMP     = on
$File
    "<DIR>/one.wav",AD4
    "<DIR>/two.wav",PCM10

//-----------------------------------------------------
$input
EnTG:TG1 

//-----------------------------------------------------
$output
DOV: 0 1 
OS_0002: 1 1 

OS_0006: 1 Hz 

//-----------------------------------------------------
//-----------------------------------------------------
$macro
Nop macro
{
    nop
}

//-----------------------------------------------------
$path
    int a ;
PowerOn( )
{
    DOV ;
    gIdx1 = 0 ; OnOff = 0 ; 
    iVol = 12 ; // VOL(6/8)
    if( iVol == 0)
        Vol(1);
    else
        Vol(iVol);
    SetAmpDrive(3/4) ;
    LVR(1) ;
    POP_Begin:
    PowerOn_Steps:        // # Group1 
        //-------------------------
        //  steps     ( general ) 
        //-------------------------
        OS_0002;    PlayW(V1,7813);         // one.wav 
        OS_0006; Delay(250);
        goto PowerOnEnd ;

    //-------------------------
    PowerOnEnd:
    goto POP_Begin
}
    TG1G1:        // # Group1 
        //-------------------------
        //  steps     ( general ) 
        //-------------------------
        OS_0002;    PlayW(V2,7813);         // two.wav 
        SpiPlayW(V1,7813);                  // far.wav Sect(3) in Flash(1)
        goto TG1End ;

    //-------------------------
//-----------------------------------------------------
