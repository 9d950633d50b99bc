$Body
    Q7TR41K

//-----------------------------------------------------
$option
    AudioCh    = 1
    ResetPin   = 1
    HzFreq     = 3 Hz
    DynaLevel  = 64
    HzStart    = 0xFFFF
    NoDebounce = 0x0000
    PerformanceGuard = 0
    Sink       = 0x0000
    PullHigh   = 0xFFF7
    ChipOption = 25.4h8h10h40h80h

//-----------------------------------------------------
    HwACC      = ad5
    DirectTG   = 2
    OutputPin  = 1
    Debounce   = 16 ms
    ForcedPin  = TG1:P00,TG2:P01,O1:P02
    Loudness   = 1.00

$File
    "<DIR>/one.wav",AD5
    "<DIR>/two.wav",AD5

//-----------------------------------------------------
$input
EnTG:KeyChanged/KeyChanged KeyChanged/KeyChanged 

//-----------------------------------------------------
$output
DOV: 0 
OS_0000: 0 

OS_0004: 1 

//-----------------------------------------------------

//-----------------------------------------------------
$Path
    const KeyMask = 0x03 ;
    const NoKey   = 0x03 ;
    int CurKey = NoKey ;
    int RlsKey = 1 ;
    int ReTG = 1 ;
    int Hold = 0 ;
    int Edge = 1 ;
   int NewKey ;
//-----------------------------------------------------
KeyChanged()
{
    NewKey = P0 ;
    NewKey &= KeyMask ;
    if(NewKey == NoKey)
        RlsKey = 1 ;
    else
    {
        if(NewKey != CurKey)
            RlsKey = 1 ;
    }
    if(RlsKey == 1)
    {
        if(NewKey != CurKey)
        {
            if(Hold==1)
            {
                Stop ;
                Hold = 0 ;
                ReTG = 1 ;
            }
            if(ReTG==1)
            {
                CurKey = NewKey ;
                DoKey ;
            }
        }
    }
}
ChkGE()
{
    NewKey = P0 ;
    NewKey &= KeyMask ;
    if(NewKey == NoKey)
    {
        Edge = 1 ;
        ReTG = 1 ;
        CurKey = NoKey ;
    }
    else
    {
        if(Edge==0)
        {
            CurKey = NewKey ;
            DoKey ;
        }
        else
        {
            if(NewKey != CurKey)
                DoKey ;
        }
    }
}
PowerOn( )
{
    DOV ;
    
    Vol(12) ; // VOL(3/4)
    SetAmpDrive(4/4) ;
    LVR(1) ;
    // EUR
    Edge   = 1 ;      Hold   = 0 ;     ReTG   = 1 ;
    
    RlsKey = 1 ;
    CurKey = NoKey ;
    
    PowerOn_Steps:        // # Group1 
        //-------------------------
        //  steps     ( general ) 
        //-------------------------
        OS_0000;    PlayW(V1,7813);         // one.wav 
        goto PowerOnEnd ;

    //-------------------------
    PowerOnEnd:
}
Sleep( )
{
    DOV ;
}
DoKey( )
{
    RlsKey = 0 ;
    switch(CurKey){
    case 2: Key1 ;
    case 1: Key2 ;
    case 0: Key3 ;
    case 3: NoneKey ;
    }
}
NoneKey()
{
	if(Hold==1)
	{
		Stop ;
		ReTG = 1 ;
		Hold = 0 ;
		CurKey = NoKey ;
	}
	RlsKey = 1 ;
}
Key1()
{
    // EUR
    Edge = 1 ;     Hold = 0 ;     ReTG = 1 ;

    //-------------------------
    //  steps
    //-------------------------
        OS_0004;    PlayW(V1,7813);         // one.wav 
           PlayW(V2,7813);                  // two.wav 
    //-------------------------
    ChkGE ;
}
    //-------------------------
Key2()
{
    // EHI
    Edge = 1 ;     Hold = 1 ;     ReTG = 0 ;

    //-------------------------
    //  steps
    //-------------------------
        OS_0000;    PlayW(V2,7813);         // two.wav 
    //-------------------------
    ChkGE ;
}
    //-------------------------
Key3()
{
    // LUR
    Edge = 0 ;     Hold = 0 ;     ReTG = 1 ;

    //-------------------------
    //  steps
    //-------------------------
    //-------------------------
    ChkGE ;
}
    //-------------------------
//-----------------------------------------------------
